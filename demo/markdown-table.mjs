// Reading and writing the first Markdown table of a document.
//
// A document is either { kind: "table", before, table, after } or { kind: "text", text }.
// `before` and `after` are the document's text around the table, kept byte for byte. A table
// is { header: [cells], align: [alignments], rows: [[cells]], eol } with every row as wide as
// the header; an alignment is "", "left", "center" or "right". A cell holds its Markdown text
// with the pipe escapes taken out ("a | b", not "a \| b"); white space around it is not part
// of it, as in Markdown.

const DELIMITER_CELL = /^:?-+:?$/;

// The cells of one table line, or null when the line has no cell boundary at all. Pipes
// escaped with a backslash belong to the cell; a backslash escapes whatever follows it, so
// "\\|" is an escaped backslash followed by a boundary.
export function splitRow(line) {
  let text = line.trim();
  const cells = [];
  let cell = "";
  let boundaries = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (c === "\\" && i + 1 < text.length) {
      const next = text[i + 1];
      cell += next === "|" ? "|" : c + next;
      i += 1;
    } else if (c === "|") {
      cells.push(cell);
      cell = "";
      boundaries += 1;
    } else {
      cell += c;
    }
  }
  if (boundaries === 0) return null;
  cells.push(cell);
  // A leading and a trailing pipe open and close the row; they hold no cell.
  if (text.startsWith("|")) cells.shift();
  if (endsWithBoundary(text)) cells.pop();
  return cells.map((c) => c.trim());
}

function endsWithBoundary(text) {
  if (!text.endsWith("|")) return false;
  let backslashes = 0;
  for (let i = text.length - 2; i >= 0 && text[i] === "\\"; i -= 1) backslashes += 1;
  return backslashes % 2 === 0;
}

function alignmentOf(cell) {
  const left = cell.startsWith(":");
  const right = cell.endsWith(":");
  if (left && right) return "center";
  if (left) return "left";
  if (right) return "right";
  return "";
}

function delimiterRow(line, width) {
  const cells = splitRow(line);
  if (!cells || cells.length !== width) return null;
  if (!cells.every((c) => DELIMITER_CELL.test(c))) return null;
  return cells.map(alignmentOf);
}

function widen(cells, width) {
  while (cells.length < width) cells.push("");
  return cells;
}

export function parse(text) {
  const lines = text.split("\n");
  const bare = (i) => (lines[i].endsWith("\r") ? lines[i].slice(0, -1) : lines[i]);
  for (let start = 0; start + 1 < lines.length; start += 1) {
    const header = splitRow(bare(start));
    if (!header || header.length === 0) continue;
    const align = delimiterRow(bare(start + 1), header.length);
    if (!align) continue;
    const rows = [];
    let end = start + 2;
    for (; end < lines.length; end += 1) {
      if (bare(end).trim() === "") break;
      const cells = splitRow(bare(end));
      if (!cells) break;
      rows.push(cells);
    }
    // Rows longer than the header widen the table rather than lose their cells.
    const width = Math.max(header.length, ...rows.map((r) => r.length));
    widen(header, width);
    widen(align, width);
    for (const row of rows) widen(row, width);
    const before = lines.slice(0, start).join("\n") + (start > 0 ? "\n" : "");
    const after = end < lines.length ? lines.slice(end).join("\n") : null;
    const eol = lines[start].endsWith("\r") ? "\r\n" : "\n";
    return { kind: "table", before, table: { header, align, rows, eol }, after };
  }
  return { kind: "text", text };
}

// A pipe in a cell is written escaped, unless the cell's own backslash already escapes it.
export function escapeCell(cell) {
  let out = "";
  let backslashes = 0;
  for (const c of cell.replace(/[\r\n]+/g, " ")) {
    if (c === "|" && backslashes % 2 === 0) out += "\\";
    out += c;
    backslashes = c === "\\" ? backslashes + 1 : 0;
  }
  return out.trim();
}

const DELIMITERS = {
  "": (w) => "-".repeat(w),
  left: (w) => ":" + "-".repeat(w - 1),
  right: (w) => "-".repeat(w - 1) + ":",
  center: (w) => ":" + "-".repeat(w - 2) + ":",
};

const length = (s) => [...s].length;

function pad(cell, width, align) {
  const room = width - length(cell);
  const left = align === "right" ? room : align === "center" ? Math.floor(room / 2) : 0;
  return " ".repeat(left) + cell + " ".repeat(room - left);
}

function line(cells, widths, align) {
  return "| " + cells.map((c, i) => pad(c, widths[i], align[i])).join(" | ") + " |";
}

// Every column padded to its widest cell as it is aligned, the alignment row's dashes too
// (three at least).
export function serializeTable(table) {
  const header = table.header.map(escapeCell);
  const rows = table.rows.map((row) => row.map(escapeCell));
  const widths = header.map((c, i) => Math.max(3, length(c), ...rows.map((r) => length(r[i]))));
  const delimiter = table.align.map((a, i) => DELIMITERS[a](widths[i]));
  const plain = table.align.map(() => "");
  return [
    line(header, widths, table.align),
    line(delimiter, widths, plain),
    ...rows.map((r) => line(r, widths, table.align)),
  ].join(table.eol);
}

export function serialize(doc) {
  if (doc.kind === "text") return doc.text;
  const table = serializeTable(doc.table);
  return doc.before + table + (doc.after === null ? "" : doc.table.eol + doc.after);
}

// A table for a new document.
export function emptyTable(columns = 3, rows = 3) {
  return {
    kind: "table",
    before: "",
    table: {
      header: Array.from({ length: columns }, (_, i) => `Column ${i + 1}`),
      align: Array(columns).fill(""),
      rows: Array.from({ length: rows }, () => Array(columns).fill("")),
      eol: "\n",
    },
    after: "",
  };
}
