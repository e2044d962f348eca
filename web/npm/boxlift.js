// boxlift: converts the tables a text draws with box-drawing characters,
// ASCII grids and other frames into HTML, Markdown, CSV or JSON. The
// library, compiled to WebAssembly, runs in this process: nothing is sent
// anywhere.
import createBoxliftModule from "./boxlift-wasm.js";
import { wasmBase64 } from "./boxlift-wasm-binary.js";

// The library's code for running out of memory (the program's exit code).
const kOutOfMemory = 15;

// The option words each option may take; the library checks the values and
// refuses an unknown one with its own message (code 1).
const kOptionWords = { to: "--to", rows: "--rows", borders: "--borders", from: "--from" };

let instance = null;

function wasmBytes() {
  const text = atob(wasmBase64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// The module, made on the first call; made again after a conversion that
// ran out of memory, since an abandoned C++ stop leaves its memory behind.
function module() {
  if (instance === null) instance = createBoxliftModule({ wasmBinary: wasmBytes() });
  return instance;
}

function bytesOf(value, what) {
  if (typeof value === "string") return new TextEncoder().encode(value);
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new TypeError(`boxlift: ${what} must be a string, a Uint8Array or an ArrayBuffer`);
}

function optionText(options) {
  const words = [];
  for (const [key, word] of Object.entries(kOptionWords)) {
    const value = options[key];
    if (value === undefined || value === null) continue;
    // A value is one word, so that it cannot carry a second option.
    if (typeof value !== "string" || !/^[A-Za-z0-9_-]+$/.test(value)) {
      throw new TypeError(`boxlift: options.${key} must be one word, such as "auto"`);
    }
    words.push(`${word}=${value}`);
  }
  return words.join(" ");
}

// Code page 437's upper half, which TextDecoder does not know.
const kCp437High =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

function decodeCp437(bytes) {
  let text = "";
  for (const b of bytes) text += b < 0x80 ? String.fromCharCode(b) : kCp437High[b - 0x80];
  return text;
}

// The code page the settings' Recode names for HTML (the last Recode line
// counts); without settings a source that is not UTF-8 gets the DOS
// documents' defaults, which write Windows-1251.
function recodeOf(settings) {
  if (settings === null) return 1;
  const text = new TextDecoder("latin1").decode(settings);
  const found = [...text.matchAll(/^Recode=(\d+)/gm)];
  return found.length > 0 ? Number(found[found.length - 1][1]) : 1;
}

// The output as text. Markdown, CSV and JSON are always UTF-8; HTML is in
// the code page Recode names, which the output's bytes show when they are
// not valid UTF-8.
function outputText(bytes, settings, from) {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    switch (recodeOf(settings)) {
      case 1:
        return new TextDecoder("windows-1251").decode(bytes);
      case 2:
        return new TextDecoder("koi8-r").decode(bytes);
      default:
        return from === "cp437" ? decodeCp437(bytes) : new TextDecoder("ibm866").decode(bytes);
    }
  }
}

/**
 * Converts the tables drawn in `input` (a string, or the bytes of a file:
 * UTF-8, CP866 or CP437, told apart as the program does).
 * @returns a Promise of {output, messages, code, bytes}
 */
export async function convert(input, options = {}) {
  const source = bytesOf(input, "input");
  const settings =
    options.settings === undefined || options.settings === null ? null : bytesOf(options.settings, "options.settings");
  const words = optionText(options);
  const m = await module();
  const sourceAt = m._malloc(source.length + 1);
  const settingsAt = settings === null ? 0 : m._malloc(settings.length + 1);
  const wordsBytes = new TextEncoder().encode(words + "\0");
  const wordsAt = m._malloc(wordsBytes.length);
  const sizeAt = m._malloc(4);
  if (!sourceAt || (settings !== null && !settingsAt) || !wordsAt || !sizeAt) {
    instance = null;
    return { output: "", messages: "Error: out of memory!\n", code: kOutOfMemory, bytes: new Uint8Array() };
  }
  m.HEAPU8.set(source, sourceAt);
  if (settings !== null) m.HEAPU8.set(settings, settingsAt);
  m.HEAPU8.set(wordsBytes, wordsAt);
  let result = 0;
  try {
    result = m._boxlift_convert(sourceAt, source.length, settingsAt, settings === null ? 0 : settings.length, wordsAt);
  } catch (stop) {
    // A C++ exception (the library's only one is running out of memory)
    // reaches here as a number; anything else is a fault of the module.
    instance = null;
    if (typeof stop !== "number") throw stop;
    return { output: "", messages: "Error: out of memory!\n", code: kOutOfMemory, bytes: new Uint8Array() };
  }
  m._free(sourceAt);
  if (settingsAt) m._free(settingsAt);
  m._free(wordsAt);
  if (result === 0) {
    m._free(sizeAt);
    return { output: "", messages: "Error: out of memory!\n", code: kOutOfMemory, bytes: new Uint8Array() };
  }
  const outputAt = m._boxlift_result_output(result, sizeAt);
  const size = m.HEAPU32[sizeAt >> 2];
  const bytes = m.HEAPU8.slice(outputAt, outputAt + size);
  const messagesAt = m._boxlift_result_messages(result);
  let end = messagesAt;
  while (m.HEAPU8[end] !== 0) ++end;
  const messages = new TextDecoder().decode(m.HEAPU8.subarray(messagesAt, end));
  const code = m._boxlift_result_code(result);
  m._boxlift_result_free(result);
  m._free(sizeAt);
  return { output: outputText(bytes, settings, options.from), messages, code, bytes };
}
