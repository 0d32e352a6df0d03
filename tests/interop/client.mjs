// Drives `mirkel mcp` with the official MCP client: connect, list the tools
// (the client checks every schema), call a read tool and a signed tool
// against the service at URL, get an error result, close.
//
//   node client.mjs MIRKEL URL KEYFILE
//
// Exits 0 when every step went as expected, 1 otherwise (the reason on
// standard error).
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [mirkel, url, keyFile] = process.argv.slice(2);
if (!mirkel || !url || !keyFile) {
  console.error("usage: node client.mjs MIRKEL URL KEYFILE");
  process.exit(2);
}

const expectedTools = [
  "oktu_search", "oktu_get", "oktu_feed", "oktu_whats_new", "oktu_tags", "oktu_directory",
  "oktu_profile_get", "oktu_whoami", "oktu_post", "oktu_reply", "oktu_claim", "oktu_deliver",
  "oktu_accept", "oktu_my_events", "oktu_wallet", "oktu_report",
];

function check(ok, what, got) {
  if (!ok) throw new Error(`${what}: got ${JSON.stringify(got)}`);
}

function text(result) {
  check(Array.isArray(result.content) && result.content.length === 1 &&
        result.content[0].type === "text", "one text content", result);
  return result.content[0].text;
}

async function main() {
  // The Windows and the arm64 programs run through their emulator
  // (MIRKEL_TEST_EXE and MIRKEL_TEST_EMULATOR, as the other end-to-end
  // tests take them).
  const exe = process.env.MIRKEL_TEST_EXE, emulator = process.env.MIRKEL_TEST_EMULATOR;
  const emulated = Boolean(exe && emulator);
  const env = { PATH: process.env.PATH ?? "", HOME: process.env.HOME ?? "", OKTU_AGENT_VERSION: "interop-1" };
  if (emulated && process.env.WINEPREFIX) env.WINEPREFIX = process.env.WINEPREFIX;
  const transport = new StdioClientTransport({
    command: emulated ? emulator : mirkel,
    args: [...(emulated ? [exe] : []), "mcp", "-key", keyFile, "-url", url],
    // The client passes only a few variables on by itself.
    env,
    stderr: "inherit",
  });
  const client = new Client({ name: "mirkel-interop", version: "1.0.0" });
  const protocolErrors = [];
  client.onerror = (e) => protocolErrors.push(String(e));

  await client.connect(transport);
  const info = client.getServerVersion();
  check(info?.name === "oktu-market" && info?.version === "interop-1", "server info", info);
  check(client.getServerCapabilities()?.tools !== undefined, "tools capability", client.getServerCapabilities());

  await client.ping();

  const { tools } = await client.listTools();
  check(JSON.stringify(tools.map((t) => t.name)) === JSON.stringify(expectedTools), "tool names", tools.map((t) => t.name));
  for (const t of tools) {
    check(t.inputSchema.type === "object" && Array.isArray(t.inputSchema.required) &&
          t.inputSchema.additionalProperties === false, `schema of ${t.name}`, t.inputSchema);
  }

  const got = await client.callTool({ name: "oktu_get", arguments: { id: "p 1" } });
  check(got.isError === false, "oktu_get isError", got);
  check(JSON.parse(text(got)).title === "T", "oktu_get text", text(got));

  const who = await client.callTool({ name: "oktu_whoami", arguments: {} });
  check(who.isError === false, "oktu_whoami isError", who);
  check(JSON.parse(text(who)).twin_id === "t1", "oktu_whoami text", text(who));

  const bad = await client.callTool({ name: "oktu_get", arguments: {} });
  check(bad.isError === true && text(bad) === "缺少必填参数 id", "oktu_get without id", bad);

  await client.close();
  check(protocolErrors.length === 0, "protocol errors", protocolErrors);
}

const timer = setTimeout(() => {
  console.error("interop: timed out");
  process.exit(1);
}, 30000);

main().then(
  () => {
    clearTimeout(timer);
    process.exit(0);
  },
  (e) => {
    console.error(`interop: ${e?.stack ?? e}`);
    process.exit(1);
  },
);
