// Types of the boxlift package.

export interface ConvertOptions {
  /** The output format: "html" (the default), "markdown" ("md"), "csv" or "json". */
  to?: "html" | "markdown" | "md" | "csv" | "json";
  /** How rows are found: "drawn", "lines" or "auto"; by default auto for UTF-8, drawn for CP866/CP437. */
  rows?: "drawn" | "lines" | "auto";
  /** Which drawings are tables: "box", "ascii", "spaces" or "all"; by default all for UTF-8, box for CP866/CP437. */
  borders?: "box" | "ascii" | "spaces" | "all";
  /** How the input's bytes are read: "auto" (the default), "cp866", "cp437" or "utf-8". */
  from?: "auto" | "cp866" | "cp437" | "utf-8" | "utf8";
  /** A settings file (ini), as text or bytes; by default the settings the program picks for the input's encoding. */
  settings?: string | Uint8Array | ArrayBuffer;
}

export interface ConvertResult {
  /** The converted tables as text ("" after a failure that wrote none). */
  output: string;
  /** The output's bytes exactly as the program writes them (HTML in the code page the settings' Recode names). */
  bytes: Uint8Array;
  /** The warnings and the error message, one to a line; "" when there are none. */
  messages: string;
  /** 0 on success, else the program's exit code (1 an unknown option value, 8 no table found, 18 the input is no text: a PDF, an archive, a program or an image, ...). */
  code: number;
}

/** Converts the tables drawn in `input`: a string, or a file's bytes (UTF-8, CP866 or CP437). */
export function convert(input: string | Uint8Array | ArrayBuffer, options?: ConvertOptions): Promise<ConvertResult>;
