"""Bulk API 2.0 ingest jobs of the simulated orgs: create, upload, close, poll and the three result files.

Only what `sf data upsert bulk` and `sf data bulk results` use. Upserts match rows by the job's external-id
field (`Id` among them); rows whose object and id a test marked to fail answer with that `sf__Error`.
"""

import csv
import io
import threading

from simorg.org import RestError

_JOB_PREFIX = "750"
_lock = threading.Lock()


def _state(org):
    """The ingest jobs and configured row failures of one org, kept beside it."""
    with _lock:
        if not hasattr(org, "bulk_ingest"):
            org.bulk_ingest = {"jobs": {}, "failures": {}}
        return org.bulk_ingest


def fail_rows(org, sobject, error, ids=None):
    """Rows of `sobject` (those with an id in `ids`, or every row) fail with `error` in later jobs."""
    with org.lock:
        _state(org)["failures"][sobject.lower()] = {"error": error, "ids": set(ids) if ids else None}


def handle(handler, method, org, parts):
    """Answers /jobs/ingest[/{id}[/batches|/successfulResults|/failedResults|/unprocessedrecords]]."""
    if method == "POST" and not parts:
        handler._send(200, _info(_create(org, handler._json_body())))
    elif method == "GET" and not parts:
        with org.lock:
            jobs = [_info(job) for job in _state(org)["jobs"].values()]
        handler._send(200, {"done": True, "records": jobs, "nextRecordsUrl": None})
    elif method == "PUT" and len(parts) == 2 and parts[1] == "batches":
        _upload(org, parts[0], _request_body(handler).decode("utf-8"))
        handler._send(201, b"")
    elif method == "PATCH" and len(parts) == 1:
        handler._send(200, _info(_close(org, parts[0], handler._json_body())))
    elif method == "GET" and len(parts) == 1:
        handler._send(200, _info(_job(org, parts[0])))
    elif method == "GET" and len(parts) == 2 and parts[1] in ("successfulResults", "failedResults", "unprocessedrecords"):
        job = _job(org, parts[0])
        handler._send(200, _results(job, parts[1]).encode("utf-8"), "text/csv")
    elif method == "DELETE" and len(parts) == 1:
        with org.lock:
            _state(org)["jobs"].pop(_job(org, parts[0])["id"], None)
        handler._send(204, b"")
    else:
        handler._body()
        raise RestError(404, "NOT_FOUND", "The requested resource does not exist")


def _request_body(handler):
    """The upload's bytes; the CLI streams the CSV in chunks, without a Content-Length."""
    if (handler.headers.get("Transfer-Encoding") or "").lower() != "chunked":
        return handler._body()
    data = b""
    while True:
        size = int(handler.rfile.readline().split(b";")[0].strip() or b"0", 16)
        if size == 0:
            while handler.rfile.readline() not in (b"\r\n", b"\n", b""):
                pass
            return data
        data += handler.rfile.read(size)
        handler.rfile.readline()


def _create(org, body):
    if body.get("operation") not in ("insert", "update", "upsert"):
        raise RestError(400, "InvalidJob", f"Unsupported operation: {body.get('operation')}")
    with org.lock:
        try:
            name = org.describe(body.get("object", ""))["name"]
        except RestError:
            raise RestError(400, "InvalidJob", f"Unable to find object: {body.get('object')}") from None
        job = {
            "id": org.id_source.next(_JOB_PREFIX),
            "object": name,
            "operation": body["operation"],
            "externalIdFieldName": body.get("externalIdFieldName"),
            "lineEnding": body.get("lineEnding", "LF"),
            "columnDelimiter": body.get("columnDelimiter", "COMMA"),
            "state": "Open",
            "apiVersion": float(org.api_version),
            "csv": "",
            "successes": [],
            "failures": [],
            "header": [],
        }
        _state(org)["jobs"][job["id"]] = job
        return job


def _job(org, job_id):
    with org.lock:
        jobs = _state(org)["jobs"]
        job = jobs.get(job_id) or next((j for i, j in jobs.items() if i[:15] == job_id[:15]), None)
        if job is None:
            raise RestError(404, "NOT_FOUND", "The requested resource does not exist")
        return job


def _upload(org, job_id, text):
    job = _job(org, job_id)
    with org.lock:
        if job["state"] != "Open":
            raise RestError(409, "INVALIDJOBSTATE", "Job is not open for data upload")
        job["csv"] += text


def _close(org, job_id, body):
    job = _job(org, job_id)
    with org.lock:
        if body.get("state") == "Aborted":
            job["state"] = "Aborted"
        elif body.get("state") == "UploadComplete":
            _process(org, job)
            job["state"] = "JobComplete"
        return job


def _process(org, job):
    rows = list(csv.reader(io.StringIO(job["csv"])))
    if not rows:
        return
    header, body = rows[0], [row for row in rows[1:] if row]
    job["header"] = header
    failure = _state(org)["failures"].get(job["object"].lower())
    key = job["externalIdFieldName"] or "Id"
    for row in body:
        values = dict(zip(header, row))
        record_id = values.get("Id", "")
        if failure and (failure["ids"] is None or record_id in failure["ids"]):
            job["failures"].append((failure["error"], row))
            continue
        try:
            if key == "Id" and record_id:
                org.update(job["object"], record_id, {k: v for k, v in values.items() if k != "Id"})
                job["successes"].append((record_id, "false", row))
            else:
                job["successes"].append((org.create(job["object"], values), "true", row))
        except RestError as error:
            job["failures"].append((f"{error.code}:{error.message}", row))


def _info(job):
    done = job["state"] in ("JobComplete", "Failed", "Aborted")
    info = {key: job[key] for key in ("id", "operation", "object", "state", "externalIdFieldName",
                                      "lineEnding", "columnDelimiter", "apiVersion")}
    info.update(
        {
            "createdById": "005000000000001AAA",
            "createdDate": "2026-01-01T00:00:00.000+0000",
            "systemModstamp": "2026-01-01T00:00:00.000+0000",
            "concurrencyMode": "Parallel",
            "contentType": "CSV",
            "jobType": "V2Ingest",
            "contentUrl": f"services/data/v{job['apiVersion']}/jobs/ingest/{job['id']}/batches",
            "numberRecordsProcessed": len(job["successes"]) + len(job["failures"]) if done else 0,
            "numberRecordsFailed": len(job["failures"]) if done else 0,
            "retries": 0,
            "totalProcessingTime": 1,
            "apiActiveProcessingTime": 1,
            "apexProcessingTime": 0,
        }
    )
    return info


def _results(job, kind):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n", quoting=csv.QUOTE_ALL)
    if kind == "successfulResults":
        writer.writerow(["sf__Id", "sf__Created", *job["header"]])
        for record_id, created, row in job["successes"]:
            writer.writerow([record_id, created, *row])
    elif kind == "failedResults":
        writer.writerow(["sf__Id", "sf__Error", *job["header"]])
        for error, row in job["failures"]:
            writer.writerow(["", error, *row])
    else:
        writer.writerow(job["header"])
    return out.getvalue()
