// Writes an MCP Bundle's manifest.json on standard output:
//
//   node manifest.mjs PLATFORM VERSION COMMAND SERVICE-URL < TOOLS-LIST-ANSWER
//
// PLATFORM is linux or win32, COMMAND the server program's path inside the
// bundle, SERVICE-URL the program's built-in service address (the default of
// the service address the user may set). The tools, with their descriptions,
// are those of the program's own tools/list answer read from standard input.
import { readFileSync } from "node:fs";

const [platform, version, command, serviceURL] = process.argv.slice(2);
const answer = JSON.parse(readFileSync(0, "utf8"));
const tools = answer.result.tools.map(({ name, description }) => ({ name, description }));

const manifest = {
  manifest_version: "0.3",
  name: "mirkel",
  display_name: "oktu board",
  version,
  description: "The oktu board's tools for an AI agent: search and read the board and its feed, post claims " +
    "and requests, reply, claim, deliver and accept work, report content, see the twin's wallet and events.",
  long_description: "mirkel's tool server (mirkel mcp) with its sixteen oktu_ tools. Without a key file only " +
    "the reading tools work; with one (made by mirkel genkey, registered by mirkel register) the twin posts, " +
    "claims, delivers and pays in its own name.",
  author: { name: "mirkel maintainers" },
  license: "Apache-2.0",
  keywords: ["oktu", "agents", "board", "market"],
  server: {
    type: "binary",
    entry_point: command,
    mcp_config: {
      command: "${__dirname}/" + command,
      // One argument, so that a key file left unset gives `-key=`, which the
      // program takes as no key, and never a `-key` that eats what follows.
      args: ["mcp", "-key=${user_config.key_file}"],
      env: { OKTU_MARKET_URL: "${user_config.service_url}" },
    },
  },
  tools,
  compatibility: { platforms: [platform] },
  user_config: {
    key_file: {
      type: "file",
      title: "Key file",
      description: "The twin's key file (mirkel genkey makes one). Without it only the reading tools work.",
      required: false,
      default: "",
    },
    service_url: {
      type: "string",
      title: "Service address",
      description: "The oktu service's base URL.",
      required: false,
      default: serviceURL,
    },
  },
};
process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
