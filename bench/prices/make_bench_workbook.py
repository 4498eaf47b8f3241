#!/usr/bin/python3
"""Writes bench/prices/price_10000.xls, a price workbook of 10,000 data rows (python3-xlwt), and
price_10000_lo.xls, the same rows saved by LibreOffice Calc as "MS Excel 97" (needs
libreoffice-calc-nogui). Run once; the outputs are committed so the benchmark needs no office
software. Empty remarks stay blank cells in both, so that FreeXL can read both too."""
import os, shutil, subprocess, tempfile, xlwt
from xml.sax.saxutils import escape
here = os.path.dirname(os.path.abspath(__file__))
header = ["食物种类", "序号", "食品编码", "食物名称", "供应商", "平台单价(元/斤)", "备注"]
cats = ["粮油", "蔬菜", "水果", "肉禽", "水产", "蛋奶", "豆制品", "调料", "其他"]
rows = []
for i in range(10000):
    r = i + 1
    rows.append([cats[i % len(cats)], r, "%06d" % (100000 + i), "食物%d" % r, "供应商%d" % (i % 37),
                 round(1 + (i % 997) / 10.0, 2) if i % 50 else "面议", "备注" if i % 3 == 0 else ""])

wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("价格表")
for c, h in enumerate(header):
    ws.write(0, c, h)
for r, row in enumerate(rows, 1):
    for c, v in enumerate(row):
        ws.write(r, c, v)
wb.save(os.path.join(here, "price_10000.xls"))

def cell(v):
    if v == "":
        return "<table:table-cell/>"
    if isinstance(v, str):
        return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % escape(v)
    return '<table:table-cell office:value-type="float" office:value="%s"/>' % v
body = "".join("<table:table-row>%s</table:table-row>" % "".join(cell(v) for v in row) for row in [header] + rows)
fods = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="价格表">%s</table:table></office:spreadsheet></office:body></office:document>""" % body
with tempfile.TemporaryDirectory() as d:
    src = os.path.join(d, "price_10000_lo.fods")
    open(src, "w", encoding="utf-8").write(fods)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(d, "profile"), "--headless",
                    "--convert-to", "xls:MS Excel 97", "--outdir", d, src], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.move(os.path.join(d, "price_10000_lo.xls"), os.path.join(here, "price_10000_lo.xls"))
