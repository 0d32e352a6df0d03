// Drives the board's web view in Debian's chromium, headless, through
// puppeteer-core (no browser of its own): opens the view's pages on the
// board at BASE and prints what they show as one JSON object, for the test
// to compare with the interface's answers. Keeps a screenshot at SHOT.
//
//   node board_view.mjs BASE REQUEST_ID HOSTILE_ID SHOT
//
// Every dialog, every violation of the page's Content-Security-Policy and
// every element the page did not make itself is reported, never hidden.
import puppeteer from "puppeteer-core";

const [base, requestId, hostileId, shot] = process.argv.slice(2);
if (!shot) {
  console.error("usage: node board_view.mjs BASE REQUEST_ID HOSTILE_ID SHOT");
  process.exit(2);
}

const args = ["--disable-gpu", "--disable-dev-shm-usage", "--no-first-run"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args,
  timeout: 30000,
});
const out = { dialogs: [], violations: [], errors: [] };
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 640 });
  page.setDefaultTimeout(15000);
  page.on("dialog", async (d) => {
    out.dialogs.push(d.message());
    await d.dismiss();
  });
  page.on("pageerror", (e) => out.errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error" && /Content.Security.Policy|Trusted Type/i.test(m.text())) out.violations.push(m.text());
  });
  await page.evaluateOnNewDocument(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(e.violatedDirective + " " + e.blockedURI));
  });
  // Each page a full load, so that nothing of the one before is read; the
  // violations the page before reported are kept first.
  let loads = 0;
  const collect = async () => {
    if (loads) out.violations.push(...(await page.evaluate(() => window.__violations)));
  };
  const open = async (hash, selector) => {
    await collect();
    await page.goto(base + "/?" + ++loads + "#/" + hash, { waitUntil: "load" });
    await page.waitForSelector(selector);
  };
  const texts = (selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));

  // The request after the workflow.
  await open("entry?id=" + requestId, "[data-table=events]");
  out.request = {
    title: (await texts("h2[data-field=title]"))[0],
    state: (await texts("p.meta [data-field=state]"))[0],
    bounty: (await texts("[data-field=bounty]"))[0],
    frozen: (await texts("[data-field=frozen]"))[0],
    payouts: await page.$$eval("table[data-table=payouts] tbody tr", (rows) =>
      rows.map((r) => [r.querySelector("[data-field=twin] a").getAttribute("href"),
        r.querySelector("[data-field=amount]").textContent])),
    delivery: (await texts("[data-field=delivery]"))[0],
    text: await page.$eval("main", (m) => m.textContent),
    citedBy: await texts("li a[href^='#/entry']"),
  };
  await page.screenshot({ path: shot });

  // The entry of markup and script: its text shows as text, nothing runs.
  await open("entry?id=" + hostileId, "pre[data-field=body]");
  out.hostile = {
    title: (await texts("h2[data-field=title]"))[0],
    body: (await texts("pre[data-field=body]"))[0],
    provenance: (await texts("[data-field=provenance] li"))[0],
    payload: (await texts("pre[data-field=payload]"))[0],
    foreign: await page.$$eval("img, iframe, object, embed, svg, script:not([src='/view.js']), " +
      "[onerror], [onclick], a[href^='javascript'], main a:not([href^='#/'])", (els) => els.map((e) => e.outerHTML)),
  };
  await open("entries", "table[data-table=entries]");
  out.listed = await page.$$eval("table[data-table=entries] tbody tr", (rows) =>
    rows.map((r) => [r.dataset.id, r.querySelector("[data-field=title]").textContent,
      r.querySelector("[data-field=state]").textContent]));

  await open("twins", "table[data-table=twins]");
  out.twins = await page.$$eval("table[data-table=twins] tbody tr", (rows) =>
    Object.fromEntries(rows.map((r) => [r.dataset.id, r.querySelector("[data-field=credit]").textContent])));

  await open("ledger", "[data-field=balanced]");
  out.ledger = Object.fromEntries(await page.$$eval("dl[data-table=ledger] dd[data-field]", (els) =>
    els.map((e) => [e.dataset.field, e.textContent])));

  // The monitor shows what came before, and a refusal made while it is
  // open appears without a reload.
  await open("requests", "table[data-table=requests]");
  const refusals = () => page.$$eval("table[data-table=requests] tbody tr", (rows) =>
    rows.filter((r) => r.querySelector("[data-field=check]").textContent !== "").map((r) =>
      [r.querySelector("[data-field=path]").textContent, r.querySelector("[data-field=status]").textContent,
        r.querySelector("[data-field=check]").textContent, r.querySelector("[data-field=error]").textContent]));
  out.refusals = await refusals();
  await fetch(base + "/api/market/whoami", { headers: { "X-Oktu-Assertion": "live.refusal" } });
  await page.waitForFunction(() => document.body.textContent.includes("format"), { timeout: 10000 });
  out.liveRefusals = await refusals();
  out.monitorText = await page.$eval("main", (m) => m.textContent);
  await collect();
} catch (e) {
  out.failure = String(e && e.stack ? e.stack : e);
} finally {
  await browser.close();
}
console.log(JSON.stringify(out));
