// The package's types for `require` (index.d.ts gives them to `import`): the object of a scan
// as quarvel-json writes it (quarvel-json(1) and its --schema describe every member), and the
// three ways to get it. The sources are described by their shape, so that the types need no
// other package's: Node's URL, Readable and ReadableStream are all of them.

export interface ScanOptions {
  /** Check each image's LZW data without decoding a pixel: its `lzw` member, and findings. */
  verify?: boolean;
  /** At most this many bytes of each comment's or plain text's text (default 4096; 0: all). */
  textLimit?: number;
  /** Each colour table as an array of [r, g, b]. */
  colors?: boolean;
  /** Counts and totals in place of the images, extensions and unexpected arrays. */
  summary?: boolean;
}

export interface ScanManyOptions extends ScanOptions {
  /** Files scanned at once, each in a worker thread: 1 to 256 (default: the processors). */
  jobs?: number;
}

/** A figure that is null where the file ends before its bytes. */
export type Held<T> = T | null;
export type ColorTable = Array<[Held<number>, Held<number>, Held<number>]>;

export interface Screen {
  width: Held<number>;
  height: Held<number>;
  global_color_table: Held<boolean>;
  color_resolution: Held<number>;
  background: Held<number>;
  bits_per_pixel: Held<number>;
  colors: number | null;
  pixel_aspect_ratio?: number | null;
  color_table?: ColorTable;
  [member: string]: unknown;
}

export interface Control {
  disposal: number;
  user_input: boolean;
  transparent_index: number | null;
  delay_cs: number;
}

export interface Image {
  offset: number;
  left: Held<number>;
  top: Held<number>;
  width: Held<number>;
  height: Held<number>;
  interlaced: Held<boolean>;
  local_color_table: Held<boolean>;
  bits_per_pixel: Held<number>;
  lzw_min_code_size: Held<number>;
  data_bytes: number;
  possible_bytes: number | null;
  control: Control | null;
  color_table?: ColorTable;
  lzw?: { [member: string]: unknown };
  [member: string]: unknown;
}

export interface Extension {
  offset: number;
  code: Held<number>;
  data_bytes: number;
  kind: 'graphic_control' | 'comment' | 'plain_text' | 'application' | 'unknown' | null;
  control?: Control | null;
  text?: string;
  [member: string]: unknown;
}

export interface Unexpected {
  bytes: number;
  /** The image it comes before (from 1), the terminator, or the end of the file. */
  before: number | 'terminator' | 'end';
}

export interface Finding {
  offset: number;
  code: string;
  text: string;
}

export interface Animation {
  frames: number;
  loop_count: number | null;
  /** null: for ever. */
  plays: number | null;
  duration_cs: number;
  played_ms: number;
  max_frame_pixels: number;
  total_pixels: number;
  [member: string]: unknown;
}

export interface Scanned {
  /** As named; "-" for bytes and streams. */
  path: string;
  path_bytes?: number[];
  bytes: number;
  /** What the console quarvel would exit with: 0, 1, 2, 3, or 6 for a read that failed. */
  status: 0 | 1 | 2 | 3 | 6;
  read_error?: string;
  version: string | null;
  version_bytes?: number[];
  screen: Screen | null;
  /** With `summary`, their number. */
  images: Image[] | number;
  extensions: Extension[] | number;
  unexpected: Unexpected[] | number;
  /** With `summary`, the first 16, and the fatal message after them. */
  warnings: string[];
  /** With `summary`, the first 16. */
  findings: Finding[];
  animation: Animation | null;
  terminator: boolean;
  [member: string]: unknown;
}

/** A file: URL, as Node's URL is. */
export interface FileURL {
  readonly href: string;
  readonly protocol: string;
  readonly pathname: string;
}

/** A Node Readable of bytes. */
export interface ReadableOfBytes extends AsyncIterable<Uint8Array> {
  pipe(destination: any, options?: any): any;
}

/** A web ReadableStream of bytes. */
export interface WebStreamOfBytes {
  getReader(): {
    read(): Promise<{ done: boolean; value?: Uint8Array }>;
    cancel(reason?: unknown): Promise<void>;
  };
}

/** A path, a file: URL, bytes, or a stream of bytes. */
export type Source = string | FileURL | Uint8Array | ArrayBuffer | ReadableOfBytes | WebStreamOfBytes;

/**
 * The object of `source`. A path or URL that cannot be opened rejects with Node's error for it
 * (`code` ENOENT, EISDIR, ..., and `path`); a stream that fails rejects with its error.
 */
export function scan(source: Source, options?: ScanOptions): Promise<Scanned>;

/** The object of `bytes`, scanned in the calling thread. */
export function scanSync(bytes: Uint8Array | ArrayBuffer, options?: ScanOptions): Scanned;

/** What a file is held to by check(), as quarvel-json's --limit NAME=VALUE and --policy name them. */
export interface Limits {
  bytes?: number;
  width?: number;
  height?: number;
  canvas_pixels?: number;
  frames?: number;
  frame_pixels?: number;
  total_pixels?: number;
  area_sum?: number;
  duration_ms?: number;
  require?: Requirement | Requirement[];
}
export type Requirement = 'complete' | 'verified' | 'opens';

export interface Verdict {
  accept: boolean;
  reasons: Array<{ limit: string; max?: number; value?: number; required?: Requirement }>;
}

/**
 * The object of `source` with its `verdict` against `limits`. A name that is not a limit is a
 * TypeError, a value out of range (below 1, not whole) a RangeError.
 */
export function check(source: Source, limits: Limits, options?: ScanOptions):
  Promise<Scanned & { verdict: Verdict }>;

/** The objects of `paths` in their order, scanned `jobs` at a time in worker threads. */
export function scanMany(
  paths: Iterable<string | FileURL> | AsyncIterable<string | FileURL>,
  options?: ScanManyOptions,
): AsyncGenerator<Scanned, void, undefined>;
