// The page: converts the text area (or a file's bytes) as you type, shows the
// result and offers it to copy or download. tools/build-web.sh puts this
// script into the page after the package's module, which gives it convert().
import { convert } from "../npm/boxlift.js";

const kTexts = {
  en: {
    tagline: "Tables drawn with box-drawing characters, ASCII grids or spaces, converted in your browser: nothing leaves this page.",
    source: "Source",
    open: "Open a file…",
    placeholder: "Paste or drop a table here, or a text with tables",
    format: "Format",
    rows: "Rows",
    rowsDefault: "as the encoding suggests",
    rowsAuto: "one per record",
    rowsDrawn: "as drawn",
    rowsLines: "one per line",
    borders: "Borders",
    bordersDefault: "as the encoding suggests",
    bordersAll: "all kinds",
    bordersBox: "box-drawing characters",
    bordersAscii: "ASCII grids and frames",
    bordersSpaces: "drawn with spaces",
    from: "Files read as",
    fromAuto: "detected",
    settings: "Settings file…",
    settingsDefault: "The program's default settings.",
    clearSettings: "Default settings",
    settingsFile: (name) => `Settings: ${name}`,
    copy: "Copy",
    download: "Download",
    link: "Copy link",
    preview: "Converted tables",
    empty: "Paste a table to convert it.",
    loading: "Loading the converter…",
    converted: (ms) => `Converted in ${ms} ms.`,
    failed: "Not converted:",
    notText: "Not converted: this file is no text (a PDF, an archive, a program or an image). Open a text file.",
    file: (name, size) => `${name}, ${size} bytes`,
    edited: "edited",
    copied: "Copied.",
    linkCopied: "Link copied: the table travels in it and reaches no server.",
  },
  ru: {
    tagline: "Таблицы, нарисованные псевдографикой, ASCII-рамками или пробелами, преобразуются прямо в браузере: ничто не покидает страницу.",
    source: "Исходный текст",
    open: "Открыть файл…",
    placeholder: "Вставьте или перетащите сюда таблицу или текст с таблицами",
    format: "Формат",
    rows: "Строки",
    rowsDefault: "по кодировке",
    rowsAuto: "по записям",
    rowsDrawn: "как нарисованы",
    rowsLines: "по строкам текста",
    borders: "Рамки",
    bordersDefault: "по кодировке",
    bordersAll: "все виды",
    bordersBox: "псевдографика",
    bordersAscii: "ASCII-сетки и рамки",
    bordersSpaces: "из пробелов",
    from: "Файлы читаются как",
    fromAuto: "определить",
    settings: "Файл настроек…",
    settingsDefault: "Настройки программы по умолчанию.",
    clearSettings: "Настройки по умолчанию",
    settingsFile: (name) => `Настройки: ${name}`,
    copy: "Копировать",
    download: "Скачать",
    link: "Копировать ссылку",
    preview: "Преобразованные таблицы",
    empty: "Вставьте таблицу, чтобы преобразовать её.",
    loading: "Загружается преобразователь…",
    converted: (ms) => `Преобразовано за ${ms} мс.`,
    failed: "Не преобразовано:",
    notText: "Не преобразовано: это не текстовый файл (PDF, архив, программа или изображение). Откройте текстовый файл.",
    file: (name, size) => `${name}, ${size} байт`,
    edited: "изменён",
    copied: "Скопировано.",
    linkCopied: "Ссылка скопирована: таблица передаётся в ней и не попадает ни на какой сервер.",
  },
};
const kExtensions = { html: "html", markdown: "md", csv: "csv", json: "json" };
const kTypes = { html: "text/html", markdown: "text/markdown", csv: "text/csv", json: "application/json" };
// The converter's code for a file that is no text (a PDF, an archive...).
const kNotText = 18;
// Typing is converted once it pauses this long.
const kTypingPauseMs = 150;

const language = (navigator.languages?.[0] ?? navigator.language ?? "en").toLowerCase().startsWith("ru") ? "ru" : "en";
const texts = kTexts[language];
const $ = (id) => document.getElementById(id);
const source = $("source");
const status = $("status");
const output = $("output");
const preview = $("preview");
const messages = $("messages");

// A file's bytes, converted as they are until the text area is edited.
let file = null;
// A settings file's bytes; null for the program's defaults.
let settings = null;
let result = null;
let pending = 0;
let conversions = 0;

function translate() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll("[data-text]")) element.textContent = texts[element.dataset.text];
  source.placeholder = texts.placeholder;
  preview.title = texts.preview;
}

function showStatus(text, isError = false) {
  status.textContent = text;
  status.classList.toggle("error", isError);
}

function options() {
  const chosen = { to: $("to").value };
  if ($("rows").value) chosen.rows = $("rows").value;
  if ($("borders").value) chosen.borders = $("borders").value;
  // The text area holds text, which goes in as UTF-8: only a file's bytes
  // may be read in another encoding.
  if (file !== null && $("from").value) chosen.from = $("from").value;
  if (settings !== null) chosen.settings = settings.bytes;
  return chosen;
}

// The preview's document: the tables with borders, in the page's colours.
function previewDocument(html) {
  return (
    '<!DOCTYPE html><html><head><meta charset="utf-8"><style>' +
    ":root{color-scheme:light dark;font-family:system-ui,sans-serif;font-size:14px}" +
    "table{border-collapse:collapse;margin:0 0 1em}td,th{border:1px solid #888;padding:2px 6px;vertical-align:top}" +
    "</style></head><body>" +
    html +
    "</body></html>"
  );
}

async function run() {
  const number = ++conversions;
  const input = file !== null ? file.bytes : source.value;
  if (input.length === 0) {
    result = null;
    output.textContent = "";
    output.hidden = true;
    preview.hidden = true;
    messages.hidden = true;
    $("copy").disabled = $("download").disabled = true;
    showStatus(texts.empty);
    document.body.dataset.converted = String(number);
    return;
  }
  const chosen = options();
  const started = performance.now();
  let converted;
  try {
    converted = await convert(input, chosen);
  } catch (fault) {
    // A fault of the module itself: say so, and let the next change try again.
    if (number === conversions) showStatus(`${texts.failed} ${fault.message ?? fault}`, true);
    return;
  }
  const ms = Math.round(performance.now() - started);
  if (number !== conversions) return;  // a later conversion overtook this one
  result = { ...converted, to: chosen.to };
  output.textContent = converted.output;
  output.hidden = converted.output === "";
  preview.hidden = chosen.to !== "html" || converted.output === "";
  preview.srcdoc = preview.hidden ? "" : previewDocument(converted.output);
  messages.textContent = converted.messages;
  messages.hidden = converted.messages === "" || converted.code !== 0;
  $("copy").disabled = $("download").disabled = converted.output === "";
  if (converted.code === 0) {
    showStatus(texts.converted(ms));
  } else if (converted.code === kNotText) {
    showStatus(`${texts.notText} (${converted.code})`, true);
  } else {
    showStatus(`${texts.failed} ${converted.messages.trim()} (${converted.code})`, true);
  }
  // The count of conversions shown, for scripts that drive the page.
  document.body.dataset.converted = String(number);
}

function schedule() {
  clearTimeout(pending);
  pending = setTimeout(run, kTypingPauseMs);
}

// A file's text as the converter reads it (code page 437 shown as 866,
// which the browser does not know; the bytes are converted all the same).
function fileText(bytes) {
  const from = $("from").value;
  if (from === "utf-8") return new TextDecoder("utf-8").decode(bytes);
  if (from === "") {
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch {}
  }
  return new TextDecoder("ibm866").decode(bytes);
}

function showFile(name, bytes) {
  const text = fileText(bytes);
  file = { name, bytes };
  source.value = text;
  $("source-info").textContent = texts.file(name, bytes.length);
  run();
}

async function openFile(chosen) {
  if (chosen) showFile(chosen.name, new Uint8Array(await chosen.arrayBuffer()));
}

// The text the URL's fragment carries (#text=...); nothing else of the URL
// is read.
function textFromFragment() {
  const found = /^#text=(.*)$/s.exec(location.hash);
  if (!found) return null;
  try {
    return decodeURIComponent(found[1]);
  } catch {
    return null;
  }
}

function loadFragment() {
  const text = textFromFragment();
  if (text === null) return;
  file = null;
  $("source-info").textContent = "";
  source.value = text;
  run();
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Pages from disk may have no clipboard API: copy through a selection.
    const scratch = document.createElement("textarea");
    scratch.value = text;
    document.body.append(scratch);
    scratch.select();
    document.execCommand("copy");
    scratch.remove();
  }
}

function download() {
  if (result === null) return;
  const blob = new Blob([result.bytes], { type: kTypes[result.to] });
  const base = file !== null ? file.name.replace(/\.[^.]*$/, "") : "tables";
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = `${base}.${kExtensions[result.to]}`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

translate();
showStatus(texts.loading);
source.addEventListener("input", () => {
  if (file !== null) {
    file = null;
    $("source-info").textContent = texts.edited;
  }
  schedule();
});
for (const id of ["to", "rows", "borders"]) $(id).addEventListener("change", run);
$("from").addEventListener("change", () => {
  if (file !== null) source.value = fileText(file.bytes);
  run();
});
$("open").addEventListener("click", () => $("file").click());
$("file").addEventListener("change", (event) => openFile(event.target.files[0]));
$("open-settings").addEventListener("click", () => $("settings-file").click());
$("settings-file").addEventListener("change", async (event) => {
  const chosen = event.target.files[0];
  if (!chosen) return;
  settings = { name: chosen.name, bytes: new Uint8Array(await chosen.arrayBuffer()) };
  $("settings-info").textContent = texts.settingsFile(chosen.name);
  $("clear-settings").hidden = false;
  run();
});
$("clear-settings").addEventListener("click", () => {
  settings = null;
  $("settings-file").value = "";
  $("settings-info").textContent = texts.settingsDefault;
  $("clear-settings").hidden = true;
  run();
});
// A file dropped anywhere on the page is converted; dropped text goes into
// the text area as typing does.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  source.classList.add("dropping");
});
document.addEventListener("dragleave", () => source.classList.remove("dropping"));
document.addEventListener("drop", (event) => {
  source.classList.remove("dropping");
  const dropped = event.dataTransfer?.files[0];
  if (!dropped) return;
  event.preventDefault();
  openFile(dropped);
});
$("copy").addEventListener("click", async () => {
  if (result === null) return;
  await copyText(result.output);
  showStatus(texts.copied);
});
$("download").addEventListener("click", download);
$("link").addEventListener("click", async () => {
  const url = new URL(location.href);
  url.hash = "text=" + encodeURIComponent(source.value);
  history.replaceState(null, "", url);
  await copyText(url.href);
  showStatus(texts.linkCopied);
});
window.addEventListener("hashchange", loadFragment);
// The converter for the browser's console, and for scripts that drive the page.
window.boxlift = { convert };

if (textFromFragment() !== null) loadFragment();
else run();
