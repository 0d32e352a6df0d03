// Checks every answer the tool server's tests logged (tests/support/answer_log.h)
// against the JSON Schema of the revision it answers in: the whole line as
// that revision's response or error response, a result as the result type
// its request calls for, and in revision 2026-07-28 an error as the error of
// its code. Before that, it makes sure that the schemas refuse an answer
// with a member of the wrong type, and after, that answers of every kind
// were logged in both revisions.
//
//   node check_answers.mjs SCHEMA_FOLDER LOG_FOLDER
//
// Exit status 77 (skipped) when ajv is not installed (npm ci here), except
// in continuous integration (CI=true), where that fails.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

let Ajv, Ajv2020, addFormats;
try {
  Ajv = (await import("ajv")).default;
  Ajv2020 = (await import("ajv/dist/2020.js")).default;
  addFormats = (await import("ajv-formats")).default;
} catch (e) {
  console.error(`ajv is not installed (npm ci in tests/interop): ${e.message}`);
  process.exit(process.env.CI === "true" ? 1 : 77);
}

const [schemaFolder, logFolder] = process.argv.slice(2);

// Each revision: its validator, where its definitions are, and what the
// line of a result and of an error must be.
const revisions = {
  "2024-11-05": { make: () => new Ajv({ allErrors: true, strict: false }), defs: "definitions",
                  result: "JSONRPCResponse", error: "JSONRPCError" },
  "2026-07-28": { make: () => new Ajv2020({ allErrors: true, strict: false }), defs: "$defs",
                  result: "JSONRPCResultResponse", error: "JSONRPCErrorResponse" },
};
// The errors of 2026-07-28 by code: those defined for the error member, and
// the one defined for the whole line.
const modernErrors = { [-32600]: "InvalidRequestError", [-32601]: "MethodNotFoundError",
                       [-32602]: "InvalidParamsError", [-32700]: "ParseError" };
const modernErrorLines = { [-32022]: "UnsupportedProtocolVersionError" };

for (const [name, r] of Object.entries(revisions)) {
  r.ajv = r.make();
  addFormats(r.ajv);
  r.ajv.addSchema(JSON.parse(readFileSync(join(schemaFolder, name, "schema.json"), "utf8")), name);
  r.validator = (def) => {
    const v = r.ajv.getSchema(`${name}#/${r.defs}/${def}`);
    if (!v) throw new Error(`revision ${name} defines no ${def}`);
    return v;
  };
}

// The problems of one answer, or [] when it is valid.
function check(entry) {
  const r = revisions[entry.revision];
  if (!r) return [`unknown revision ${entry.revision}`];
  const problems = [];
  const against = (def, value, where) => {
    const v = r.validator(def);
    if (!v(value)) problems.push(`${where} is not a ${def}: ${r.ajv.errorsText(v.errors)}`);
  };
  const a = entry.answer;
  if (entry.type === "error") {
    against(r.error, a, "the line");
    if (entry.revision === "2026-07-28") {
      const code = a?.error?.code;
      if (modernErrors[code]) against(modernErrors[code], a.error, "the error");
      else if (modernErrorLines[code]) against(modernErrorLines[code], a, "the line");
      else problems.push(`no error of code ${code} in revision 2026-07-28`);
    }
  } else {
    against(r.result, a, "the line");
    against(entry.type, a?.result, "the result");
  }
  return problems;
}

const entries = [];
for (const file of readdirSync(logFolder).filter((f) => f.endsWith(".jsonl")).sort()) {
  const lines = readFileSync(join(logFolder, file), "utf8").split("\n").filter((l) => l !== "");
  for (const line of lines) entries.push({ file, ...JSON.parse(line) });
}

// The check itself: a tool result whose isError is a string, and a result
// line whose id is null, must fail in each revision.
let broken = 0;
for (const revision of Object.keys(revisions)) {
  const call = entries.find((e) => e.revision === revision && e.type === "CallToolResult");
  if (!call) continue;
  const wrongType = structuredClone(call);
  wrongType.answer.result.isError = String(wrongType.answer.result.isError);
  const nullId = structuredClone(call);
  nullId.answer.id = null;
  for (const [what, e] of [["isError as a string", wrongType], ["id null", nullId]]) {
    if (check(e).length === 0) {
      console.error(`revision ${revision}: a tool result with ${what} passes the schema`);
      broken++;
    }
  }
}

let failed = 0;
const seen = new Map();
for (const e of entries) {
  const key = `${e.revision} ${e.type}`;
  seen.set(key, (seen.get(key) ?? 0) + 1);
  const problems = check(e);
  if (problems.length === 0) continue;
  failed++;
  if (failed <= 20) {
    console.error(`${e.file}: ${JSON.stringify(e.answer).slice(0, 300)}\n  ${problems.join("\n  ")}`);
  }
}

const expected = ["2024-11-05 InitializeResult", "2024-11-05 EmptyResult", "2024-11-05 ListToolsResult",
                  "2024-11-05 CallToolResult", "2024-11-05 error", "2026-07-28 DiscoverResult",
                  "2026-07-28 ListToolsResult", "2026-07-28 CallToolResult", "2026-07-28 error"];
const missing = expected.filter((k) => !seen.has(k));
for (const [key, n] of [...seen].sort()) console.log(`${key}: ${n}`);
if (missing.length > 0) console.error(`no answer logged of: ${missing.join(", ")}`);
if (failed > 0) console.error(`${failed} of ${entries.length} answers fail their schema`);
process.exit(failed > 0 || broken > 0 || missing.length > 0 ? 1 : 0);
