"""The HTTPS server of the simulated orgs: routes REST and SOAP requests to the org that owns the session."""

import gzip
import json
import re
import ssl
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from simorg import bulk_ingest, bundle_target, oauth_login, rest_records, soql
from simorg.metadata_api import MetadataApi, SoapFault, fault_envelope, parse_envelope
from simorg.org import RestError

_SESSION_EXPIRED = "Session expired or invalid"
_SOAP_SESSION_EXPIRED = "INVALID_SESSION_ID: Invalid Session ID found in SessionHeader: Illegal Session"
_NOT_FOUND = "The requested resource does not exist"


class OrgServer(ThreadingHTTPServer):
    """Serves every org of one simulator on one port; each request finds its org by its session."""

    daemon_threads = True

    def __init__(self, orgs, certificate, key):
        super().__init__(("127.0.0.1", 0), _Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        # The handshake runs in the request's own thread, so one slow client cannot stall the others.
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)
        self.orgs = orgs
        self.unknown_requests = []  # "METHOD path" of requests no route answered, for tests to check
        self.listeners = []  # called with the org after every request that changed it
        self._lock = threading.Lock()

    @property
    def port(self):
        return self.server_address[1]

    def org_for(self, session):
        return next((org for org in self.orgs if session and org.access_token == session), None)

    def note_unknown(self, request):
        with self._lock:
            self.unknown_requests.append(request)

    def changed(self, org):
        for listener in list(self.listeners):
            listener(org)


_DATA = re.compile(r"^/services/data/v(?P<version>\d+\.\d+)(?P<rest>/.*)?$")
_SOAP = re.compile(r"^/services/Soap/m/\d+\.\d+/?$")


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SimulatedOrg/1"

    def setup(self):
        super().setup()
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.close_connection = True

    def log_message(self, format, *args):  # noqa: A002 - the base class's signature
        pass  # keep test output clean; unknown requests are recorded instead

    def do_GET(self):
        self._dispatch("GET")

    def do_POST(self):
        self._dispatch("POST")

    def do_PATCH(self):
        self._dispatch("PATCH")

    def do_DELETE(self):
        self._dispatch("DELETE")

    def do_PUT(self):
        self._dispatch("PUT")

    # Answers -----------------------------------------------------------------------------------

    def _send(self, status, body, content_type="application/json;charset=UTF-8"):
        if not isinstance(body, bytes):
            body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _send_blob(self, body, shape):
        """A blob's raw bytes, framed as `shape` asks (see Simulator.shape_blob_replies)."""
        encode = shape.get("gzip") and "gzip" in (self.headers.get("Accept-Encoding") or "").lower()
        if encode:
            # Stored blocks: the encoded length is the body's plus 23 bytes whatever the zlib
            # release, so a test can place it.
            body = gzip.compress(body, compresslevel=0, mtime=0)
        self.send_response(200)
        content_type = shape.get("contentType", "application/octetstream")
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        framing = shape.get("framing", "length")
        if framing == "length":
            self.send_header("Content-Length", str(len(body)))
        elif framing == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
        if encode:
            self.send_header("Content-Encoding", "gzip")
        self.end_headers()
        if framing == "chunked":
            for start in range(0, len(body), 4096):
                chunk = body[start:start + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)

    def _send_errors(self, status, code, message, fields=None):
        item = {"message": message, "errorCode": code}
        if fields is not None:
            item["fields"] = fields
        self._send(status, [item])

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _json_body(self):
        raw = self._body()
        try:
            return json.loads(raw) if raw else {}
        except json.JSONDecodeError:
            raise RestError(400, "JSON_PARSER_ERROR", "The request body is not valid JSON") from None

    # Routing -----------------------------------------------------------------------------------

    def _dispatch(self, method):
        url = urllib.parse.urlsplit(self.path)
        try:
            if oauth_login.answers(self, method, url):
                return
            if _SOAP.match(url.path) and method == "POST":
                self._soap()
                return
            if url.path.rstrip("/") == "/services/data" and method == "GET":
                self._send(200, _versions(self.server.orgs))
                return
            match = _DATA.match(url.path)
            if match is None:
                self._body()
                self.server.note_unknown(f"{method} {self.path}")
                self._send_errors(404, "NOT_FOUND", _NOT_FOUND)
                return
            org = self._rest_org()
            if org is None:
                self._body()
                self._send_errors(401, "INVALID_SESSION_ID", _SESSION_EXPIRED)
                return
            failure = org.reply_failure(url.path)
            if failure is not None:
                self._body()
                self._send_errors(failure["status"], failure["code"], failure["message"])
                return
            self._data(method, org, match.group("rest") or "/", urllib.parse.parse_qs(url.query))
        except RestError as error:
            self._send_errors(error.status, error.code, error.message, error.fields)

    def _rest_org(self):
        scheme, _, token = (self.headers.get("Authorization") or "").partition(" ")
        org = self.server.org_for(token.strip()) if scheme.lower() in ("bearer", "oauth") else None
        return None if org is None or org.expired else org

    def _soap(self):
        try:
            session, operation, element = parse_envelope(self._body())
            org = self.server.org_for(session)
            if org is None or org.expired:
                raise SoapFault("sf:INVALID_SESSION_ID", _SOAP_SESSION_EXPIRED)
            answer = MetadataApi(org).call(operation, element)
            if operation in ("deploy", "deployRecentValidation", "checkDeployStatus"):
                self.server.changed(org)
            self._send(200, answer, "text/xml;charset=UTF-8")
        except SoapFault as fault:
            self._send(500, fault_envelope(fault.code, fault.message), "text/xml;charset=UTF-8")

    def _data(self, method, org, rest, params):
        parts = [urllib.parse.unquote(p) for p in rest.strip("/").split("/") if p]
        tooling = parts[:1] == ["tooling"]
        if tooling:
            parts = parts[1:]
        if not parts and method == "GET":
            self._send(200, _resources(org, tooling))
        elif parts == ["query"] and method == "GET":
            self._query(org, params, tooling)
        elif parts[:1] == ["sobjects"] and len(parts) == 3 and parts[2] == "describe" and method == "GET":
            if tooling:
                raise RestError(404, "NOT_FOUND", _NOT_FOUND)
            self._send(200, org.describe(parts[1]))
        elif parts[:1] == ["sobjects"] and not tooling:
            self._sobject(method, org, parts[1:])
        elif parts == ["composite", "sobjects"] and not tooling:
            self._composite(method, org, params)
        elif parts[:2] == ["jobs", "ingest"] and not tooling:
            bulk_ingest.handle(self, method, org, parts[2:])
            if method == "PATCH":
                self.server.changed(org)
        else:
            self._body()
            self.server.note_unknown(f"{method} {self.path}")
            raise RestError(404, "NOT_FOUND", _NOT_FOUND)

    def _query(self, org, params, tooling):
        text = (params.get("q") or [""])[0]
        try:
            grouped = None if tooling else bundle_target.grouped_count(org, text)
            if grouped is not None:
                wants_columns = (params.get("columns") or [""])[0] == "true"
                self._send(200, bundle_target.grouped_count_columns(text) if wants_columns else grouped)
                return
            answer, query, name = org.query(text, tooling)
        except soql.SoqlError as error:
            raise RestError(400, error.code, error.message) from None
        if (params.get("columns") or [""])[0] == "true":
            self._send(200, _columns(query, name))
        else:
            self._send(200, answer)

    def _sobject(self, method, org, parts):
        if method == "POST" and len(parts) == 1:
            record_id = org.create(parts[0], self._json_body())
            self.server.changed(org)
            self._send(201, {"id": record_id, "success": True, "errors": []})
        elif method == "PATCH" and len(parts) == 2:
            org.update(parts[0], parts[1], rest_records.decode_blob_values(parts[0], self._json_body()))
            self.server.changed(org)
            self._send(204, b"")
        elif method == "DELETE" and len(parts) == 2:
            org.delete(parts[1])
            self.server.changed(org)
            self._send(204, b"")
        elif method == "GET" and len(parts) == 2:
            name, row = org.find(parts[0], parts[1])
            self._send(200, {"attributes": {"type": name}, **row})
        elif method == "GET" and len(parts) == 3 and rest_records.is_blob_field(parts[0], parts[2]):
            _, row = org.find(parts[0], parts[1])
            self._send_blob(rest_records.blob_body(soql.lookup(row, parts[2])), org.blob_reply_shape(self.path))
        elif method == "GET" and len(parts) == 3:
            # A binary field (such as a stored model) answers with its raw content.
            _, row = org.find(parts[0], parts[1])
            value = soql.lookup(row, parts[2])
            self._send(200, value if isinstance(value, (dict, list)) else json.dumps(value).encode())
        else:
            self._body()
            self.server.note_unknown(f"{method} {self.path}")
            raise RestError(404, "NOT_FOUND", _NOT_FOUND)

    def _composite(self, method, org, params):
        if method == "DELETE":
            self._body()
            ids = [i for i in (params.get("ids") or [""])[0].split(",") if i]
            rest_records.check_composite_size(len(ids))
            outcomes = bundle_target.delete_batch(org, ids, lambda i: _outcome(i, lambda: org.delete(i)))
        elif method in ("POST", "PATCH"):
            body = self._json_body()
            rest_records.check_composite_size(len(body.get("records", [])))

            def save_one(record):
                sobject = (record.get("attributes") or {}).get("type")
                if method == "POST":
                    return _create_outcome(org, sobject, record)
                return _update_outcome(org, sobject, record)

            outcomes = bundle_target.save_batch(org, body.get("records", []), method == "POST", save_one)
        else:
            raise RestError(405, "METHOD_NOT_ALLOWED", f"HTTP Method '{method}' not allowed. Allowed are GET")
        self.server.changed(org)
        self._send(200, outcomes)


def _resources(org, tooling):
    base = f"/services/data/v{org.api_version}" + ("/tooling" if tooling else "")
    names = ["query", "sobjects"] if tooling else ["composite", "query", "sobjects", "tooling"]
    return {name: f"{base}/{name}" for name in names}


def _versions(orgs):
    newest = sorted({org.api_version for org in orgs}, key=lambda v: [int(p) for p in v.split(".")])
    return [{"label": f"v{v}", "url": f"/services/data/v{v}", "version": v} for v in newest]


def _failure(record_id, error):
    return {
        "id": record_id,
        "success": False,
        "errors": [{"statusCode": error.code, "message": error.message, "fields": error.fields or []}],
    }


def _outcome(record_id, action):
    try:
        action()
        return {"id": record_id, "success": True, "errors": []}
    except RestError as error:
        return _failure(record_id, error)


def _create_outcome(org, sobject, record):
    if not sobject:
        return _failure(None, RestError(400, "INVALID_TYPE", "Must send a concrete entity type."))
    try:
        return {"id": org.create(sobject, record), "success": True, "errors": []}
    except RestError as error:
        return _failure(None, error)


def _update_outcome(org, sobject, record):
    record_id = record.get("Id") or record.get("id")
    if not record_id:
        return _failure(None, RestError(400, "MISSING_ARGUMENT", "Id not specified in an update call"))
    return _outcome(record_id, lambda: org.update(sobject or org.type_of(record_id) or "", record_id, record))


def _columns(query, name):
    def column(path):
        head, _, tail = path.partition(".")
        joined = [column(tail)] if tail else []
        return {
            "aggregate": False,
            "apexType": None,
            "booleanType": False,
            "columnName": head,
            "custom": head.endswith("__c"),
            "displayName": head,
            "foreignKeyName": None,
            "insertable": not joined,
            "joinColumns": joined,
            "numberType": False,
            "textType": not joined,
            "updatable": not joined,
        }

    def paths(selected):
        # A polymorphic relationship reads as the relationship joined to every field it may read.
        if isinstance(selected, soql.TypeOf):
            names = [f for fields in [*selected.when.values(), selected.otherwise] for f in fields]
            return [f"{selected.relationship}.{name}" for name in dict.fromkeys(names)]
        return [selected]

    merged = []
    for path in [p for selected in query.fields for p in paths(selected)]:
        head = path.split(".")[0]
        existing = next((c for c in merged if c["columnName"].lower() == head.lower()), None)
        built = column(path)
        if existing is not None and built["joinColumns"]:
            existing["joinColumns"].extend(built["joinColumns"])
        elif existing is None:
            merged.append(built)
    return {
        "columnMetadata": merged,
        "entityName": name,
        "groupBy": False,
        "idSelected": any(p.lower() == "id" for p in query.fields),
        "keyPrefix": None,
    }
