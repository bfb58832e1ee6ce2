#!/usr/bin/python3
"""Prints a workbook as a spreadsheet program reads it, as JSON: each sheet's
cells (type, value, number format; a formula's text and its stored result),
and its print settings. Usage: read_workbook.py FILE.xlsx"""
import datetime
import json
import sys

import openpyxl


def plain(value):
    if isinstance(value, datetime.datetime):
        return value.isoformat(sep=" ")
    if isinstance(value, datetime.timedelta):
        return value.total_seconds()
    if isinstance(value, datetime.time):
        return value.hour * 3600 + value.minute * 60 + value.second
    return value


def main(path):
    formulas = openpyxl.load_workbook(path)
    results = openpyxl.load_workbook(path, data_only=True)
    sheets = []
    for sheet in formulas.worksheets:
        stored = results[sheet.title]
        rows = []
        for row in sheet.iter_rows():
            cells = []
            for cell in row:
                kind = "duration" if isinstance(cell.value, datetime.timedelta) else "date" if cell.is_date else {"s": "text", "n": "number", "f": "formula"}.get(
                    cell.data_type, cell.data_type)
                if cell.value is None:
                    kind = "empty"
                cells.append({"type": kind, "value": plain(cell.value), "format": cell.number_format,
                              "result": plain(stored[cell.coordinate].value)})
            rows.append(cells)
        setup = sheet.page_setup
        sheets.append({
            "name": sheet.title,
            "rows": rows,
            "orientation": setup.orientation,
            "fit_to_page": bool(sheet.sheet_properties.pageSetUpPr and sheet.sheet_properties.pageSetUpPr.fitToPage),
            "fit_width": setup.fitToWidth if setup.fitToWidth is not None else 1,
            "fit_height": setup.fitToHeight,
            "title_rows": sheet.print_title_rows,
            "header_left": sheet.oddHeader.left.text,
            "header_right": sheet.oddHeader.right.text,
        })
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
