"""Parses and runs the small SOQL subset the simulated org answers, over in-memory records."""

import re
from dataclasses import dataclass, field


class SoqlError(Exception):
    """A query the org refuses; `code` is the Salesforce error code sent back with HTTP 400."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


@dataclass
class Condition:
    path: str
    op: str  # one of =, !=, IN, NOT IN
    value: object  # a literal, or a list of literals for IN


@dataclass
class TypeOf:
    """`TYPEOF relationship WHEN Type THEN fields … [ELSE fields] END`: the fields read depend on
    the type of the record the polymorphic relationship points to."""

    relationship: str
    when: dict  # type name -> field names
    otherwise: list = field(default_factory=list)

    def fields_for(self, type_name):
        for name, fields in self.when.items():
            if name.lower() == (type_name or "").lower():
                return fields
        return self.otherwise


@dataclass
class Query:
    fields: list  # dotted paths (or TypeOf) in select order; empty for COUNT()
    count_only: bool
    sobject: str
    where: list = field(default_factory=list)  # conditions joined by AND
    order_by: list = field(default_factory=list)  # (path, descending)
    limit: int = None


_TOKEN = re.compile(
    r"\s*(?:(?P<string>'(?:[^'\\]|\\.)*')|(?P<number>-?\d+(?:\.\d+)?)"
    r"|(?P<op>!=|<>|=|\(|\)|,)|(?P<word>[A-Za-z_][A-Za-z0-9_.]*))"
)
_UNESCAPES = {"n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f"}


def _tokens(text):
    position, out = 0, []
    text = text.rstrip()
    while position < len(text):
        match = _TOKEN.match(text, position)
        if not match or match.end() == position:
            raise SoqlError("MALFORMED_QUERY", f"unexpected token: '{text[position:].strip()[:20]}'")
        position = match.end()
        kind = match.lastgroup
        raw = match.group(kind)
        if kind == "string":
            value = re.sub(r"\\(.)", lambda m: _UNESCAPES.get(m.group(1), m.group(1)), raw[1:-1])
            out.append(("literal", value))
        elif kind == "number":
            out.append(("literal", float(raw) if "." in raw else int(raw)))
        elif kind == "op":
            out.append(("op", "!=" if raw == "<>" else raw))
        else:
            keyword = raw.upper()
            literal = {"TRUE": True, "FALSE": False, "NULL": None}
            out.append(("literal", literal[keyword]) if keyword in literal else ("word", raw))
    return out


class _Reader:
    def __init__(self, tokens):
        self.tokens = tokens
        self.index = 0

    def peek_word(self):
        if self.index < len(self.tokens) and self.tokens[self.index][0] == "word":
            return self.tokens[self.index][1].upper()
        return None

    def take(self, kind, value=None):
        if self.index >= len(self.tokens):
            raise SoqlError("MALFORMED_QUERY", "unexpected end of query")
        token_kind, token_value = self.tokens[self.index]
        matches = token_kind == kind and (
            value is None or (token_value.upper() if kind == "word" else token_value) == value
        )
        if not matches:
            raise SoqlError("MALFORMED_QUERY", f"unexpected token: '{token_value}'")
        self.index += 1
        return token_value

    def take_if(self, kind, value):
        if self.index < len(self.tokens):
            token_kind, token_value = self.tokens[self.index]
            if token_kind == kind and (token_value.upper() if kind == "word" else token_value) == value:
                self.index += 1
                return True
        return False

    def done(self):
        return self.index >= len(self.tokens)


def parse(text):
    reader = _Reader(_tokens(text))
    reader.take("word", "SELECT")
    fields, count_only = [], False
    if reader.peek_word() == "COUNT":
        reader.take("word")
        reader.take("op", "(")
        reader.take("op", ")")
        count_only = True
    else:
        fields.append(_selected(reader))
        while reader.take_if("op", ","):
            fields.append(_selected(reader))
    reader.take("word", "FROM")
    query = Query(fields=fields, count_only=count_only, sobject=reader.take("word"))
    if reader.take_if("word", "WHERE"):
        query.where.append(_condition(reader))
        while reader.take_if("word", "AND"):
            query.where.append(_condition(reader))
    if reader.take_if("word", "ORDER"):
        reader.take("word", "BY")
        while True:
            path = reader.take("word")
            descending = reader.take_if("word", "DESC")
            if not descending:
                reader.take_if("word", "ASC")
            query.order_by.append((path, descending))
            if not reader.take_if("op", ","):
                break
    if reader.take_if("word", "LIMIT"):
        limit = reader.take("literal")
        if not isinstance(limit, int) or isinstance(limit, bool) or limit < 0:
            raise SoqlError("MALFORMED_QUERY", "LIMIT must be a non-negative integer")
        query.limit = limit
    if not reader.done():
        raise SoqlError("MALFORMED_QUERY", f"unexpected token: '{reader.tokens[reader.index][1]}'")
    return query


def _selected(reader):
    if reader.peek_word() != "TYPEOF":
        return reader.take("word")
    reader.take("word")
    type_of = TypeOf(reader.take("word"), {})
    while reader.take_if("word", "WHEN"):
        type_name = reader.take("word")
        reader.take("word", "THEN")
        type_of.when[type_name] = _field_list(reader)
    if reader.take_if("word", "ELSE"):
        type_of.otherwise = _field_list(reader)
    reader.take("word", "END")
    if not type_of.when:
        raise SoqlError("MALFORMED_QUERY", "TYPEOF needs at least one WHEN clause")
    return type_of


def _field_list(reader):
    fields = [reader.take("word")]
    while reader.take_if("op", ","):
        fields.append(reader.take("word"))
    return fields


def _condition(reader):
    path = reader.take("word")
    if reader.take_if("op", "="):
        return Condition(path, "=", reader.take("literal"))
    if reader.take_if("op", "!="):
        return Condition(path, "!=", reader.take("literal"))
    op = "NOT IN" if reader.take_if("word", "NOT") else "IN"
    reader.take("word", "IN")
    reader.take("op", "(")
    values = [reader.take("literal")]
    while reader.take_if("op", ","):
        values.append(reader.take("literal"))
    reader.take("op", ")")
    return Condition(path, op, values)


def lookup(record, path):
    """Follows a dotted path through nested records, matching names without regard to case."""
    value = record
    for part in path.split("."):
        if not isinstance(value, dict):
            return None
        key = next((k for k in value if k.lower() == part.lower()), None)
        if key is None:
            return None
        value = value[key]
    return value


def _comparable(value):
    # Text compares without regard to case, as the org does for its text fields.
    return value.lower() if isinstance(value, str) else value


def _id_form(value):
    # A record id compares in its 15-character form, so the 15- and 18-character forms of one
    # record match, as they do in an org.
    if isinstance(value, str) and len(value) in (15, 18) and value.isalnum() and any(c.isdigit() for c in value):
        return ("id", value[:15])
    return _comparable(value)


def _holds(record, condition):
    value = _id_form(lookup(record, condition.path))
    if condition.op in ("=", "!="):
        equal = value == _id_form(condition.value)
        return equal if condition.op == "=" else not equal
    inside = value in [_id_form(v) for v in condition.value]
    return inside if condition.op == "IN" else not inside


def _sort_key(value):
    # Nulls first, as the org sorts ascending by default; text without regard to case.
    return (value is not None, _comparable(value) if value is not None else 0)


def run(query, records):
    """The records that answer `query`, in answer order, before any projection."""
    selected = [r for r in records if all(_holds(r, c) for c in query.where)]
    for path, descending in reversed(query.order_by):
        selected.sort(key=lambda r: _sort_key(lookup(r, path)), reverse=descending)
    if query.limit is not None:
        selected = selected[: query.limit]
    return selected
