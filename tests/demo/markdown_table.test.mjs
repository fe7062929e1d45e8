// The demo's Markdown table reading and writing, run with `node --test`.
import assert from "node:assert/strict";
import { test } from "node:test";

import { escapeCell, parse, serialize, splitRow } from "../../demo/markdown-table.mjs";

// Documents already in the written form come back byte for byte.
const roundTrips = [
  ["alignment row", "| Left | Centre | Right | Plain |\n| :--- | :----: | ----: | ----- |\n| a    |   b    |     c | d     |\n"],
  ["escaped pipes", "| Expr   | Means  |\n| ------ | ------ |\n| a \\| b | a or b |\n| \\\\\\|   | x      |\n"],
  ["cells with spaces and empty cells", "| City     | Note           |\n| -------- | -------------- |\n| New York |                |\n|          | two words here |\n"],
  ["text around the table", "# Title\n\nIntro line.\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |\n\nAfter | with a pipe.\n"],
  ["no line feed at the end", "| a   |\n| --- |\n| 1   |"],
  ["carriage returns", "Intro\r\n| a   | b   |\r\n| --- | --- |\r\n| 1   | 2   |\r\nafter\r\n"],
  ["wide characters", "| Nom |  Prix |\n| --- | ----: |\n| ç😀  | 3,50€ |\n"],
];

test("documents in the written form survive a read and a write", () => {
  for (const [name, text] of roundTrips) {
    const doc = parse(text);
    assert.equal(doc.kind, "table", name);
    assert.equal(serialize(doc), text, name);
  }
});

test("a table is read cell by cell", () => {
  const doc = parse("x\n|a|b \\| c|  d e  |\n|:-|-:|:-:|\n|1|\n|1|2|3|4|\nafter\n");
  assert.deepEqual(doc.table.header, ["a", "b | c", "d e", ""]);
  assert.deepEqual(doc.table.align, ["left", "right", "center", ""]);
  // A short row is filled up; a long one widens the table instead of losing its cells.
  assert.deepEqual(doc.table.rows, [
    ["1", "", "", ""],
    ["1", "2", "3", "4"],
  ]);
  assert.equal(doc.before, "x\n");
  assert.equal(doc.after, "after\n");
});

test("hand-written tables are written padded, with their content kept", () => {
  const cases = [
    ["a|b\n-|-\n1|2\n", "| a   | b   |\n| --- | --- |\n| 1   | 2   |\n"],
    ["| a | b |\n|:-:|--:|\n| long cell | x |\n", "|     a     |   b |\n| :-------: | --: |\n| long cell |   x |\n"],
    ["|a|\n|-|\n|x \\| y|\n", "| a      |\n| ------ |\n| x \\| y |\n"],
  ];
  for (const [input, written] of cases) {
    assert.equal(serialize(parse(input)), written, input);
    assert.deepEqual(parse(written).table, parse(input).table, input);
  }
});

test("what is not a table stays text, unchanged", () => {
  const texts = [
    "",
    "Just a note.\nNo table | here, only a pipe.\n",
    "| a | b |\n| --- |\n| 1 | 2 |\n", // the alignment row is narrower than the header
    "| a | b |\n| -- | x |\n",
    "|\n|\n",
    "Ligne\r\nsuivante\r\n",
  ];
  for (const text of texts) {
    const doc = parse(text);
    assert.equal(doc.kind, "text", JSON.stringify(text));
    assert.equal(serialize(doc), text);
  }
});

test("pipes and backslashes in edited cells", () => {
  // [cell as typed, as written, as read back]
  const cases = [
    ["a|b", "a\\|b", "a|b"],
    ["a\\|b", "a\\|b", "a|b"], // the user's own escape is kept, not doubled
    ["a\\\\|b", "a\\\\\\|b", "a\\\\|b"],
    ["C:\\", "C:\\", "C:\\"],
    ["  two  words  ", "two  words", "two  words"],
    ["line\nbreak", "line break", "line break"],
  ];
  for (const [cell, written, read] of cases) {
    assert.equal(escapeCell(cell), written, cell);
    assert.deepEqual(splitRow(`| ${written} | z |`), [read, "z"], cell);
  }
});
