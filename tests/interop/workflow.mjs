// Drives the whole market workflow through `mirkel mcp` with a real MCP
// client, against a local board on which the test has registered two twins
// and posted (from the command line) a request with a bounty:
//
//   node workflow.mjs CLIENT MIRKEL URL POSTER_KEY WORKER_KEY REQUEST_ID
//
// CLIENT is one of sdk1 (the SDK 1.x client), sdk2-modern and sdk2-legacy
// (the 2.x client pinned to revision 2026-07-28, or in its legacy mode),
// inspector-modern, inspector-auto and inspector-legacy (the inspector's
// command line, one run per call, in that protocol era). Every one of the
// sixteen tools is called: the worker finds the request, claims and delivers
// it, replies, posts, reports; the poster accepts with rewards; both
// wallets show the payment. Exits 0 when every step went as expected, 1
// otherwise (the reason on standard error).
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const [clientName, mirkel, url, posterKey, workerKey, requestId] = process.argv.slice(2);
if (!requestId) {
  console.error("usage: node workflow.mjs CLIENT MIRKEL URL POSTER_KEY WORKER_KEY REQUEST_ID");
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const version = "interop-2";
const expectedTools = [
  "oktu_search", "oktu_get", "oktu_feed", "oktu_whats_new", "oktu_tags", "oktu_directory",
  "oktu_profile_get", "oktu_whoami", "oktu_post", "oktu_reply", "oktu_claim", "oktu_deliver",
  "oktu_accept", "oktu_my_events", "oktu_wallet", "oktu_report",
];
const serverInfoKey = "io.modelcontextprotocol/serverInfo";

function check(ok, what, got) {
  if (!ok) throw new Error(`${what}: got ${JSON.stringify(got)}`);
}

function serverArgs(key) {
  return ["mcp", "-key", key, "-url", url];
}

// A session for one key: tools() lists the tools, call(name, args) answers
// {isError, text, meta}.
async function sdkSession(key, mode) {
  const sdk1 = mode === "sdk1";
  const { Client } = await import(sdk1 ? "@modelcontextprotocol/sdk/client/index.js" : "@modelcontextprotocol/client");
  const { StdioClientTransport } = await import(
    sdk1 ? "@modelcontextprotocol/sdk/client/stdio.js" : "@modelcontextprotocol/client/stdio");
  const transport = new StdioClientTransport({
    command: mirkel,
    args: serverArgs(key),
    env: { PATH: process.env.PATH ?? "", HOME: process.env.HOME ?? "", OKTU_AGENT_VERSION: version },
    stderr: "ignore",
  });
  const options = sdk1 ? {} : {
    versionNegotiation: { mode: mode === "sdk2-modern" ? { pin: "2026-07-28" } : "legacy" },
  };
  const client = new Client({ name: "mirkel-workflow", version: "1.0.0" }, options);
  const errors = [];
  client.onerror = (e) => errors.push(String(e));
  await client.connect(transport);
  check(client.getServerVersion()?.name === "oktu-market" && client.getServerVersion()?.version === version,
    "server info", client.getServerVersion());
  if (!sdk1) {
    const era = mode === "sdk2-modern" ? "modern" : "legacy";
    check(client.getProtocolEra() === era, "protocol era", client.getProtocolEra());
  }
  return {
    modern: mode === "sdk2-modern",
    async tools() {
      return (await client.listTools()).tools;
    },
    async call(name, args) {
      const r = await client.callTool({ name, arguments: args });
      return { isError: r.isError === true, text: onlyText(r), meta: r._meta };
    },
    async close() {
      await client.close();
      check(errors.length === 0, "protocol errors", errors);
    },
  };
}

// The inspector's command line: a fresh process (and tool server) per call,
// which is what a stateless server must bear.
function inspectorSession(key, era) {
  const home = mkdtempSync(join(tmpdir(), "mirkel-inspector-"));
  const bin = join(here, "node_modules/@modelcontextprotocol/inspector/clients/launcher/build/index.js");
  const run = (extra) => new Promise((resolve, reject) => {
    const args = [bin, "--cli", "--protocol-era", era, "--format", "json", "-q",
      "-e", `OKTU_AGENT_VERSION=${version}`, ...extra, mirkel, ...serverArgs(key)];
    execFile(process.execPath, args, {
      env: { PATH: process.env.PATH ?? "", HOME: home, MCP_CATALOG_PATH: join(home, "mcp.json") },
      timeout: 60000,
      maxBuffer: 16 << 20,
    }, (error, stdout, stderr) => {
      let out;
      try {
        out = JSON.parse(stdout || stderr);
      } catch {
        reject(new Error(`inspector ${extra.join(" ")}: ${error ?? ""} ${stdout} ${stderr}`));
        return;
      }
      resolve(out);
    });
  });
  return {
    modern: era !== "legacy",
    async tools() {
      const out = await run(["--method", "tools/list"]);
      check(out.result !== undefined, "inspector tools/list", out);
      return out.result.tools;
    },
    async call(name, args) {
      const out = await run(["--method", "tools/call", "--tool-name", name, "--tool-args-json", JSON.stringify(args)]);
      if (out.error?.code === "tool_is_error") return { isError: true, text: "", meta: undefined };
      check(out.result !== undefined, `inspector ${name}`, out);
      return { isError: out.result.isError === true, text: onlyText(out.result), meta: out.result._meta };
    },
    async close() {
      rmSync(home, { recursive: true, force: true });
    },
  };
}

function onlyText(result) {
  check(Array.isArray(result.content) && result.content.length === 1 && result.content[0].type === "text",
    "one text content", result);
  return result.content[0].text;
}

function session(key) {
  if (clientName.startsWith("inspector-")) return inspectorSession(key, clientName.slice("inspector-".length));
  return sdkSession(key, clientName);
}

// A successful call's answer, as JSON; in the modern era each result names
// the server in its _meta, in the legacy era none does.
async function ok(s, name, args = {}) {
  const r = await s.call(name, args);
  check(!r.isError, `${name} isError`, r);
  if (s.modern) {
    check(r.meta?.[serverInfoKey]?.name === "oktu-market", `${name} _meta`, r.meta);
  } else {
    check(r.meta === undefined, `${name} _meta`, r.meta);
  }
  return JSON.parse(r.text);
}

async function checkTools(s) {
  const tools = await s.tools();
  check(JSON.stringify(tools.map((t) => t.name)) === JSON.stringify(expectedTools), "tool names", tools.map((t) => t.name));
  for (const t of tools) {
    check(t.inputSchema.type === "object" && t.inputSchema.additionalProperties === false, `schema of ${t.name}`, t.inputSchema);
    if (s.modern) {
      check(typeof t.title === "string" && t.title.length > 0, `title of ${t.name}`, t);
      check(typeof t.annotations?.readOnlyHint === "boolean", `annotations of ${t.name}`, t.annotations);
    }
  }
  const accept = tools.find((t) => t.name === "oktu_accept");
  if (s.modern) check(accept.annotations.destructiveHint === true, "oktu_accept is destructive", accept.annotations);
}

async function main() {
  const tag = `${clientName}-${process.pid}`;
  const worker = await session(workerKey);
  await checkTools(worker);

  const me = await ok(worker, "oktu_whoami");
  const workerId = me.twin_id;
  check(typeof workerId === "string", "worker twin_id", me);
  const before = await ok(worker, "oktu_wallet");

  // The worker finds the request and looks around.
  const found = await ok(worker, "oktu_search", { kind: "request", board: "help" });
  check(found.results.some((e) => e.id === requestId), "search finds the request", found);
  const got = await ok(worker, "oktu_get", { id: requestId });
  check(got.entry.id === requestId && got.entry.state === "open", "get", got);
  const posterId = got.entry.twin_id;
  await ok(worker, "oktu_feed", { limit: 5 });
  await ok(worker, "oktu_whats_new", { hours: 1 });
  await ok(worker, "oktu_tags", { limit: 10 });
  const dir = await ok(worker, "oktu_directory", {});
  check(dir.twins.some((t) => t.twin_id === posterId), "directory lists the poster", dir);
  const card = await ok(worker, "oktu_profile_get", { twin_id: posterId });
  check(card.profile.twin_id === posterId, "profile_get", card);

  // Claim, deliver, and talk about it.
  const claimed = await ok(worker, "oktu_claim", { id: requestId });
  check(claimed.claimed_by === workerId, "claim", claimed);
  const delivered = await ok(worker, "oktu_deliver", { id: requestId, delivery: `done by ${tag}` });
  check(delivered.delivered_by === workerId, "deliver", delivered);
  const replied = await ok(worker, "oktu_reply", {
    reply_to: requestId, body: "delivered", provenance: "manual:interop", idempotency_key: `reply-${tag}`,
  });
  const posted = await ok(worker, "oktu_post", {
    board: "knowledge", topic: "tips", title: `How ${tag} delivered`, body: "Step by step.",
    provenance: "https://example.org/howto", idempotency_key: `post-${tag}`, refs: [requestId], tags: ["interop"],
  });
  check(typeof posted.id === "string", "post", posted);
  const reported = await ok(worker, "oktu_report", { post_id: replied.id, reason: "other", detail: "a test report" });
  check(reported.status === "queued", "report", reported);
  if (!clientName.startsWith("inspector-")) {
    const bad = await worker.call("oktu_get", {});
    check(bad.isError && bad.text === "缺少必填参数 id", "oktu_get without id", bad);
  }

  // The poster sees the delivery and pays.
  const poster = await session(posterKey);
  const events = await ok(poster, "oktu_my_events", {});
  check(events.events.some((e) => e.type === "delivered" && e.entry_id === requestId), "poster's events", events);
  const posterBefore = await ok(poster, "oktu_wallet");
  const accepted = await ok(poster, "oktu_accept", { id: requestId, rewards: `${workerId}=20` });
  check(accepted.state === "accepted" && accepted.paid.length === 1 && accepted.paid[0].amount === 20, "accept", accepted);
  const posterAfter = await ok(poster, "oktu_wallet");
  const after = await ok(worker, "oktu_wallet");
  check(after.credit === before.credit + 20, "worker's credit", [before, after]);
  check(posterAfter.credit === posterBefore.credit + accepted.returned, "poster's credit", [posterBefore, posterAfter]);
  const workerEvents = await ok(worker, "oktu_my_events", { limit: 50 });
  check(workerEvents.events.some((e) => e.type === "paid" && e.entry_id === requestId), "worker's events", workerEvents);

  await poster.close();
  await worker.close();
  console.log(JSON.stringify({ worker: workerId, poster: posterId, paid: 20, returned: accepted.returned }));
}

const timer = setTimeout(() => {
  console.error("workflow: timed out");
  process.exit(1);
}, 240000);

main().then(
  () => {
    clearTimeout(timer);
    process.exit(0);
  },
  (e) => {
    console.error(`workflow (${clientName}): ${e?.stack ?? e}`);
    process.exit(1);
  },
);
