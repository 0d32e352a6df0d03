// Starts an unpacked MCP Bundle's server as a host does: the manifest's
// command, arguments and environment with ${__dirname} and ${user_config.…}
// filled in by the bundle tool's own code, once with nothing set and once
// with a key file and the service address set; each lists the tools, and
// the second searches the board. Prints what failed and exits 1, or "ok".
//
//   node bundle_run.mjs MCPB-MODULE FOLDER-AS-SEEN KEY-AS-SEEN BASE [RUNNER]
//
// MCPB-MODULE is the bundle tool's dist/index.js; FOLDER-AS-SEEN and
// KEY-AS-SEEN are the unpacked folder and a key file as the server's system
// names them (Z:\… under Wine); RUNNER starts the command (scripts/wine-run.sh).
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [mcpbModule, folder, key, base, runner] = process.argv.slice(2);
const { getMcpConfigForManifest } = await import(pathToFileURL(mcpbModule).href);
const windows = /^[A-Z]:\\/.test(folder);
const unpacked = windows ? folder.slice(2).replaceAll("\\", "/") : folder;
const manifest = JSON.parse(readFileSync(join(unpacked, "manifest.json"), "utf8"));

const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};

// Runs the server with the lines given on its standard input, closed after
// them; at most 60 s.
function serve(config, lines) {
  return new Promise((resolve) => {
    const command = runner ? runner : config.command;
    const args = runner ? [config.command, ...config.args] : config.args;
    const child = spawn(command, args, {
      env: { ...process.env, ...config.env },
      stdio: ["pipe", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), 60000);
    child.on("error", (e) => {
      err += String(e);
    });
    child.on("close", (status) => {
      clearTimeout(timer);
      resolve({ status, out, err });
    });
    child.stdin.end(lines.map((l) => JSON.stringify(l) + "\n").join(""));
  });
}

const listed = manifest.tools.map(({ name, description }) => JSON.stringify({ name, description }));
check(manifest.tools.length === 16, `the manifest lists ${manifest.tools.length} tools, not 16`);

const cases = [
  {
    label: "nothing set",
    userConfig: {},
    banner: "写工具不可用（未配 -key）",
    site: manifest.user_config.service_url.default,
  },
  {
    label: "key file and address set",
    userConfig: { key_file: key, service_url: base },
    banner: "写工具可用",
    site: base,
    search: true,
  },
];
for (const c of cases) {
  const config = await getMcpConfigForManifest({
    manifest,
    extensionPath: folder,
    systemDirs: {},
    userConfig: c.userConfig,
    pathSeparator: windows ? "\\" : "/",
  });
  if (!config) {
    failures.push(`${c.label}: the bundle tool gives no server command`);
    continue;
  }
  const lines = [{ jsonrpc: "2.0", id: 1, method: "tools/list" }];
  if (c.search) {
    lines.push({ jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "oktu_search", arguments: {} } });
  }
  const r = await serve(config, lines);
  const what = `${c.label} (${config.command} ${config.args.join(" ")})`;
  check(r.status === 0, `${what}: exit status ${r.status}: ${r.err}`);
  // The start-up line alone: a key file named but unreadable adds a notice.
  const notices = r.err.split("\n").filter(Boolean);
  check(notices.length === 1 && notices[0].includes(c.banner) && notices[0].includes(`站点 ${c.site}`),
    `${what}: standard error is not the one start-up line with '${c.banner}' and '站点 ${c.site}': ${r.err}`);
  const answers = r.out.split("\n").filter(Boolean).map((l) => JSON.parse(l));
  const tools = answers.find((a) => a.id === 1)?.result?.tools ?? [];
  const got = tools.map(({ name, description }) => JSON.stringify({ name, description }));
  check(JSON.stringify(got) === JSON.stringify(listed),
    `${what}: tools/list does not give the manifest's tools and descriptions`);
  if (c.search) {
    const result = answers.find((a) => a.id === 2)?.result;
    check(result && result.isError === false && result.content?.[0]?.text.startsWith("{"),
      `${what}: oktu_search got no answer of the board: ${JSON.stringify(result)}`);
  }
}
if (failures.length > 0) {
  for (const f of failures) console.log(`FAIL: ${f}`);
  process.exit(1);
}
console.log("ok");
