#!/usr/bin/python3
"""Writes bench/prices/price_10000.xls: a price workbook of 10,000 data rows (python3-xlwt).
Run once; the output is committed so the benchmark needs no office software."""
import os, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("价格表")
for c, h in enumerate(["食物种类", "序号", "食品编码", "食物名称", "供应商", "平台单价(元/斤)", "备注"]):
    ws.write(0, c, h)
cats = ["粮油", "蔬菜", "水果", "肉禽", "水产", "蛋奶", "豆制品", "调料", "其他"]
for i in range(10000):
    r = i + 1
    ws.write(r, 0, cats[i % len(cats)])
    ws.write(r, 1, r)
    ws.write(r, 2, "%06d" % (100000 + i))
    ws.write(r, 3, "食物%d" % r)
    ws.write(r, 4, "供应商%d" % (i % 37))
    ws.write(r, 5, round(1 + (i % 997) / 10.0, 2) if i % 50 else "面议")
    ws.write(r, 6, "备注" if i % 3 == 0 else "")
wb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "price_10000.xls"))
