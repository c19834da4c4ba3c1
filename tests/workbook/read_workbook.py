#!/usr/bin/python3
"""Reads a workbook back with openpyxl, a reader independent of the writer,
and prints what the tests compare, one line each, every text in hex:

  sheet <TAB> title <TAB> frozen cell <TAB> autofilter range <TAB> header bold (1/0)
  row <TAB> cell <TAB> cell ...     a cell: "n:" number, "s:" text, "e:" empty,
                                    "f:" formula, "o:" anything else
  formulas <TAB> count

Usage: read_workbook.py WORKBOOK
"""
import sys

import openpyxl


def hexed(text):
    return text.encode("utf-8").hex()


def cell_text(cell):
    if cell.value is None:
        return "e:"
    if cell.data_type == "f":
        return "f:" + hexed(str(cell.value))
    if cell.data_type == "n":
        return "n:" + hexed(repr(cell.value))
    if cell.data_type == "s":
        return "s:" + hexed(cell.value)
    return "o:" + hexed(str(cell.value))


def main():
    workbook = openpyxl.load_workbook(sys.argv[1])
    formulas = 0
    for sheet in workbook.worksheets:
        rows = list(sheet.iter_rows())
        bold = all(c.font.b for c in rows[0]) if rows else False
        print("sheet", hexed(sheet.title), sheet.freeze_panes or "", sheet.auto_filter.ref or "",
              "1" if bold else "0", sep="\t")
        for row in rows:
            cells = [cell_text(c) for c in row]
            formulas += sum(1 for c in cells if c.startswith("f:"))
            print("row", *cells, sep="\t")
    print("formulas", formulas, sep="\t")


main()
