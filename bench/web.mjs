// Times the page that tools/build-web.sh builds: a table of 10 000 records
// drawn by `sqlite3 -box` converted to HTML in the loaded page, in a headless
// Chromium, warm (the first run is not counted), the median of 10 runs. The
// same with the npm package in this Node process, for comparison. Prints the
// figures; asserts nothing.
//
//   tools/build-web.sh build-web && tools/test-web.sh build-web   # installs puppeteer-core
//   node bench/web.mjs build-web [records]
//
// Needs sqlite3 and a Chromium (CHROMIUM, else chromium-headless-shell or
// chromium on PATH).
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const kRuns = 10;
const out = resolve(process.argv[2] ?? "build-web");
const records = Number(process.argv[3] ?? 10000);
const testFolder = join(out, "test");
if (!existsSync(join(testFolder, "node_modules", "puppeteer-core"))) {
  console.error(`puppeteer-core is not installed in ${testFolder}: run tools/test-web.sh ${process.argv[2] ?? "build-web"} first`);
  process.exit(2);
}
const puppeteer = (await import(pathToFileURL(createRequire(join(testFolder, "package.json")).resolve("puppeteer-core"))))
  .default;
const { convert } = await import(pathToFileURL(join(out, "npm", "boxlift.js")));

// Records with numbers, words of several lengths, Cyrillic, dates and empty
// values, the same on every run.
const query = `
.mode box
with recursive n(i) as (select 1 union all select i + 1 from n where i < ${records})
select i as id,
       'customer ' || (i * 7919 % 1000) as name,
       case i % 4 when 0 then 'Москва' when 1 then 'Berlin' when 2 then 'São Paulo' else '' end as city,
       printf('%.2f', (i * 104729 % 100000) / 100.0) as amount,
       date('2026-01-01', '+' || (i % 365) || ' days') as day,
       substr('lorem ipsum dolor sit amet consectetur', 1, i % 38) as note
from n;
`;
const table = execFileSync("sqlite3", [":memory:"], { input: query, encoding: "utf8", maxBuffer: 1 << 30 });

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const chromium =
  process.env.CHROMIUM ??
  ["chromium-headless-shell", "chromium"]
    .map((name) => {
      try {
        return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
      } catch {
        return "";
      }
    })
    .find(Boolean);
const browser = await puppeteer.launch({ executablePath: chromium, headless: "shell", args: ["--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(join(out, "index.html")).href);
  await page.waitForSelector("body[data-converted]");
  const page_ = await page.evaluate(
    async (text, runs) => {
      const times = [];
      let rows = 0;
      let code = -1;
      for (let i = 0; i <= runs; ++i) {
        const started = performance.now();
        const result = await window.boxlift.convert(text, { to: "html" });
        const took = performance.now() - started;
        if (i > 0) times.push(took);
        rows = (result.output.match(/<tr>/g) ?? []).length;
        code = result.code;
      }
      return { times, rows, code };
    },
    table,
    kRuns,
  );
  const nodeTimes = [];
  for (let i = 0; i <= kRuns; ++i) {
    const started = performance.now();
    await convert(table, { to: "html" });
    if (i > 0) nodeTimes.push(performance.now() - started);
  }
  const mib = (Buffer.byteLength(table) / (1 << 20)).toFixed(1);
  console.log(`sqlite3 -box table: ${records} records, ${mib} MiB; HTML: ${page_.rows} rows, code ${page_.code}`);
  console.log(`page in headless Chromium (${await browser.version()}): median of ${kRuns} warm runs ${median(page_.times).toFixed(0)} ms` +
    ` (fastest ${Math.min(...page_.times).toFixed(0)}, slowest ${Math.max(...page_.times).toFixed(0)})`);
  console.log(`npm package in Node ${process.version}: median of ${kRuns} warm runs ${median(nodeTimes).toFixed(0)} ms`);
} finally {
  await browser.close();
}
