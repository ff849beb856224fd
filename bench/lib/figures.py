"""One line per measured figure, for bench/run.sh to gather into its table.

Each benchmark prints its own detail as before and, for every figure it measures, one
line starting with FIGURE_PREFIX followed by a JSON object: the figure's name, our value,
the peer's value (or None), the unit, the goal as text and whether it was met.
"""
import json
import statistics

FIGURE_PREFIX = "@figure "


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def report(name, ours, peer=None, unit="", goal="", met=None):
    line = {"figure": name, "ours": ours, "peer": peer, "unit": unit, "goal": goal, "met": met}
    print(FIGURE_PREFIX + json.dumps(line, ensure_ascii=False), flush=True)


def parse(lines):
    out = []
    for line in lines:
        if line.startswith(FIGURE_PREFIX):
            try:
                out.append(json.loads(line[len(FIGURE_PREFIX):]))
            except ValueError:
                pass
    return out


def fmt(value, unit):
    if value is None:
        return "-"
    if isinstance(value, float):
        value = f"{value:.3f}" if abs(value) < 10 else f"{value:.1f}"
    return f"{value} {unit}".strip()


def table(figures):
    rows = [("figure", "ours", "peer", "ratio", "goal", "met")]
    for f in figures:
        ours, peer = f.get("ours"), f.get("peer")
        ratio = f"{ours / peer:.2f}x" if isinstance(ours, (int, float)) and isinstance(peer, (int, float)) and peer else "-"
        met = {True: "yes", False: "NO", None: "-"}[f.get("met")]
        rows.append((f["figure"], fmt(ours, f.get("unit", "")), fmt(peer, f.get("unit", "")), ratio,
                     f.get("goal", ""), met))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    return "\n".join("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows)


if __name__ == "__main__":
    import sys
    print(table(parse(sys.stdin)))
