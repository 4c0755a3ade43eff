#!/usr/bin/env python3
"""Writes the coastlines kelvor-studio draws on its map from a TopoJSON land file.

The input is world-atlas's land-110m.json (npm package world-atlas 2.0.2: Natural Earth's 1:110m
land polygons, public domain, quantised into TopoJSON arcs). Every arc of the land object is one
stretch of coast; each is written as one line of longitude/latitude pairs in degrees with two
decimals (about a kilometre, finer than the 1:110m source):

    python3 studio/tools/coastline_from_topojson.py land-110m.json > studio/res/coastline-110m.txt
"""
import json
import sys


def main(path):
    with open(path, encoding="utf-8") as f:
        topology = json.load(f)
    scale_x, scale_y = topology["transform"]["scale"]
    origin_x, origin_y = topology["transform"]["translate"]
    out = sys.stdout
    out.write("# Coastlines: Natural Earth 1:110m land (public domain), from world-atlas 2.0.2\n")
    out.write("# land-110m.json; one line per stretch of coast: lon lat lon lat ... (degrees)\n")
    for arc in topology["arcs"]:
        x = y = 0
        cells = []
        for dx, dy in arc:  # delta-encoded quantised positions
            x += dx
            y += dy
            lon = origin_x + x * scale_x
            lat = origin_y + y * scale_y
            cells.append(f"{lon:.2f} {lat:.2f}")
        if len(cells) >= 2:
            out.write(" ".join(cells) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
