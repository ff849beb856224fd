"""The real app answers the calls of ui/tests/contract/host-answers.json as the table says;
the page's Vitest run holds its in-memory host to the same table."""

import json
import os
import re
import unittest

from orvalin_e2e import ROOT, AppSession, wait_until

TABLE = os.path.join(ROOT, "ui", "tests", "contract", "host-answers.json")
KINDS = {
    "string": lambda v: isinstance(v, str),
    "text": lambda v: isinstance(v, str) and v != "",
    "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
    "boolean": lambda v: isinstance(v, bool),
    "null": lambda v: v is None,
    "any": lambda v: True,
}


def mismatch(shape, value, at="$"):
    """Where `value` departs from `shape` (the table's notation), or None when it fits."""
    if isinstance(shape, str) and re.fullmatch(r"<[a-z|]+>", shape):
        kinds = shape[1:-1].split("|")
        return None if any(KINDS[k](value) for k in kinds) else f"{at}: {value!r} is not {shape}"
    if isinstance(shape, list):
        if not isinstance(value, list):
            return f"{at}: {value!r} is not a list"
        if len(shape) == 1 and isinstance(shape[0], str) and shape[0].startswith("<"):
            return next((m for i, v in enumerate(value) if (m := mismatch(shape[0], v, f"{at}[{i}]"))), None)
        if len(shape) != len(value):
            return f"{at}: {len(value)} items, not {len(shape)}"
        return next((m for i, (s, v) in enumerate(zip(shape, value)) if (m := mismatch(s, v, f"{at}[{i}]"))), None)
    if isinstance(shape, dict):
        if not isinstance(value, dict):
            return f"{at}: {value!r} is not a record"
        if sorted(shape) != sorted(value):
            return f"{at}: keys {sorted(value)} instead of {sorted(shape)}"
        return next((m for k in sorted(shape) if (m := mismatch(shape[k], value[k], f"{at}.{k}"))), None)
    same = shape == value and type(shape) is type(value)
    return None if same else f"{at}: {value!r} instead of {shape!r}"


class HostContract(unittest.TestCase):
    def test_the_real_host_answers_as_the_table_says(self):
        with open(TABLE, encoding="utf-8") as f:
            calls = json.load(f)["calls"]
        with AppSession("host-contract") as app:
            wait_until(lambda: app.is_visible("main"), 40, what="main to show")
            departures = []
            for call in calls:
                label = f"{call['cmd']} {json.dumps(call['args'])}"
                r = app.invoke(call["cmd"], call["args"])
                if "rejects" in call:
                    m = f"answered {r.get('value')!r}" if r["ok"] else mismatch(call["rejects"], r["error"])
                else:
                    m = mismatch(call["answer"], r["value"]) if r["ok"] else f"failed with {r['error']!r}"
                if m:
                    departures.append(f"{label}: {m}")
            self.assertEqual(departures, [])


if __name__ == "__main__":
    unittest.main()
