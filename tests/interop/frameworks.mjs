// Drives `mirkel mcp` with the MCP clients of four agent frameworks (OpenAI's
// Agents SDK, LangChain's adapters, the AI SDK, Genkit), each starting the
// server as its stdio child as the framework's users do: connect, list the
// sixteen tools through the framework's own tool objects, post with the key
// (a signed write), read the post back, each answer the board's. Each
// client runs in the era it picks itself; the two that can be told to use
// the handshake run once more that way. The era and version each run
// negotiated are checked, so a server whose modern era broke cannot pass
// by being met in the handshake era instead.
//
//   node frameworks.mjs MIRKEL URL KEYFILE
//
// Prints `RUN ERA VERSION` for each run. Exits 0 when every run went as
// expected, 1 otherwise (the reasons on standard error).
const [mirkel, url, keyFile] = process.argv.slice(2);
if (!mirkel || !url || !keyFile) {
  console.error("usage: node frameworks.mjs MIRKEL URL KEYFILE");
  process.exit(2);
}

const expectedTools = [
  "oktu_search", "oktu_get", "oktu_feed", "oktu_whats_new", "oktu_tags", "oktu_directory",
  "oktu_profile_get", "oktu_whoami", "oktu_post", "oktu_reply", "oktu_claim", "oktu_deliver",
  "oktu_accept", "oktu_my_events", "oktu_wallet", "oktu_report",
];
const modern = "2026-07-28";
const handshake = "2024-11-05";
const version = "frameworks-1";
const command = mirkel;
const args = ["mcp", "-key", keyFile, "-url", url];
// The clients pass only a few variables on by themselves, or none.
const env = { PATH: process.env.PATH ?? "", HOME: process.env.HOME ?? "", OKTU_AGENT_VERSION: version };

function check(ok, what, got) {
  if (!ok) throw new Error(`${what}: got ${JSON.stringify(got)}`);
}

function onlyText(content) {
  check(Array.isArray(content) && content.length === 1 && content[0].type === "text", "one text content", content);
  return content[0].text;
}

// What every run must get: the sixteen tools in the server's order, a post
// signed with the key, and that post read back. `tools` are the names the
// framework shows, `call(name, args)` answers the text of the tool's result.
async function exercise(run, { tools, call }) {
  check(JSON.stringify(tools) === JSON.stringify(expectedTools), "tool names", tools);
  const title = `Posted by ${run} ${process.pid}`;
  const posted = JSON.parse(await call("oktu_post", {
    board: "knowledge", topic: "tips", title, body: "Through an agent framework's client.",
    provenance: "manual:frameworks", idempotency_key: `${run}-${process.pid}`,
  }));
  check(typeof posted.id === "string" && posted.entry?.title === title, "oktu_post", posted);
  const got = JSON.parse(await call("oktu_get", { id: posted.id }));
  check(got.entry?.id === posted.id && got.entry?.title === title, "oktu_get", got);
}

// The Agents SDK: an MCPServerStdio, whose tools an agent gets as function
// tools that take their arguments as JSON text.
async function openaiAgents() {
  const core = await import("@openai/agents-core");
  const server = new core.MCPServerStdio({ name: "oktu", command, args, env });
  await server.connect();
  try {
    const agent = new core.Agent({ name: "oktu-agent", mcpServers: [server] });
    const context = new core.RunContext({});
    const tools = await core.getAllMcpTools({ mcpServers: [server], runContext: context, agent });
    const byName = new Map(tools.map((t) => [t.name, t]));
    await exercise("openai-agents", {
      tools: tools.map((t) => t.name),
      // A result of one content comes back as that content alone.
      call: async (name, input) => {
        const out = await byName.get(name).invoke(context, JSON.stringify(input));
        return onlyText(Array.isArray(out) ? out : [out]);
      },
    });
    const client = server.underlying.session;
    return { era: client.getProtocolEra(), version: client.getNegotiatedProtocolVersion() };
  } finally {
    await server.close();
  }
}

// LangChain: a MultiServerMCPClient, whose tools are structured tools.
async function langchain(run, mode) {
  const { MultiServerMCPClient } = await import("@langchain/mcp-adapters");
  const server = { transport: "stdio", command, args, env, restart: { enabled: false }, ...(mode ? { mode } : {}) };
  const mcp = new MultiServerMCPClient({ mcpServers: { oktu: server }, prefixToolNameWithServerName: false });
  try {
    const tools = await mcp.getTools();
    const byName = new Map(tools.map((t) => [t.name, t]));
    await exercise(run, {
      tools: tools.map((t) => t.name),
      call: async (name, input) => {
        const out = await byName.get(name).invoke(input);
        return typeof out === "string" ? out : onlyText(out);
      },
    });
    const client = await mcp.getClient("oktu");
    return { era: client.getProtocolEra(), version: client.getNegotiatedProtocolVersion() };
  } finally {
    await mcp.close();
  }
}

// The AI SDK's own client (no MCP SDK beneath it): tools() gives the SDK's
// tools, whose execute answers the call's result. Without discovery it
// opens with initialize.
async function aiSdk(run, protocolVersionDiscovery) {
  const { createMCPClient } = await import("@ai-sdk/mcp");
  const { StdioMCPTransport } = await import("@ai-sdk/mcp/mcp-stdio");
  const transport = new StdioMCPTransport({ command, args, env, stderr: "ignore" });
  const client = await createMCPClient({ transport, protocolVersionDiscovery });
  try {
    check(client.serverInfo?.name === "oktu-market" && client.serverInfo?.version === version,
      "server info", client.serverInfo);
    const tools = await client.tools();
    let calls = 0;
    await exercise(run, {
      tools: Object.keys(tools),
      call: async (name, input) => {
        const r = await tools[name].execute(input, { toolCallId: `call-${++calls}`, messages: [] });
        check(r.isError !== true, `${name} isError`, r);
        return onlyText(r.content);
      },
    });
    const v = transport.protocolVersion;
    return { era: v === modern ? "modern" : "legacy", version: v };
  } finally {
    await client.close();
  }
}

// Genkit: createMcpClient, whose tools are Genkit tool actions.
async function genkit() {
  const { genkit: makeGenkit } = await import("genkit");
  const { createMcpClient } = await import("@genkit-ai/mcp");
  const { StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js");
  // Its 1.x client tells the negotiated version only to a transport that
  // takes it, which the stdio one does not: keep it there to be read.
  StdioClientTransport.prototype.setProtocolVersion ??= function (v) {
    this.protocolVersion = v;
  };
  const ai = makeGenkit({});
  const mcp = createMcpClient({ name: "oktu-frameworks", serverName: "oktu", mcpServer: { command, args, env } });
  await mcp.ready();
  try {
    check(mcp._server?.error === undefined, "connection", mcp._server?.error);
    const tools = await mcp.getActiveTools(ai);
    const plain = (t) => t.__action.name.replace(/^oktu\//, "");
    const byName = new Map(tools.map((t) => [plain(t), t]));
    await exercise("genkit", {
      tools: tools.map(plain),
      call: async (name, input) => {
        const out = await byName.get(name)(input);
        return typeof out === "string" ? out : JSON.stringify(out);
      },
    });
    return { era: "legacy", version: mcp._server.transport.protocolVersion };
  } finally {
    await mcp._disconnect();
  }
}

// Each run with the era and version it must end in.
const runs = [
  ["openai-agents", "modern", modern, openaiAgents],
  ["langchain", "modern", modern, () => langchain("langchain")],
  ["langchain-legacy", "legacy", handshake, () => langchain("langchain-legacy", "legacy")],
  ["ai-sdk", "modern", modern, () => aiSdk("ai-sdk", true)],
  ["ai-sdk-initialize", "legacy", handshake, () => aiSdk("ai-sdk-initialize", false)],
  ["genkit", "legacy", handshake, genkit],
];

const timer = setTimeout(() => {
  console.error("frameworks: timed out");
  process.exit(1);
}, 90000);

let failed = 0;
for (const [run, era, want, drive] of runs) {
  try {
    const got = await drive();
    console.log(`${run} ${got.era} ${got.version}`);
    check(got.era === era && got.version === want, "era and version", got);
  } catch (e) {
    failed++;
    console.error(`frameworks (${run}): ${e?.stack ?? e}`);
  }
}
clearTimeout(timer);
process.exit(failed ? 1 : 0);
