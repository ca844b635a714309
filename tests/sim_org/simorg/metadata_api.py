"""The SOAP Metadata API of the simulated org: listMetadata, retrieve, deploy and their status checks."""

import base64
import io
import xml.etree.ElementTree as ElementTree
import zipfile
from datetime import datetime, timezone

from simorg import field_deploys
from simorg.ids import IdSource
from simorg.metadata_tree import MetadataTree, manifest_types, package_xml

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
METADATA_NS = "http://soap.sforce.com/2006/04/metadata"
XSI = "http://www.w3.org/2001/XMLSchema-instance"


# Retrieve and deploy job ids are unique across every org, as on a real instance: the CLI's deploy
# cache is keyed by job id alone and finds the org of a job through it.
_JOB_IDS = IdSource(pod="2")


class SoapFault(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def _now():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def _child(element, name):
    return next((c for c in element if _local(c.tag) == name), None)


def _children(element, name):
    return [c for c in element if _local(c.tag) == name]


def _text(element, name, default=""):
    node = _child(element, name)
    return node.text.strip() if node is not None and node.text else default


def parse_envelope(body):
    """(session id, operation name, operation element) of a SOAP request."""
    try:
        root = ElementTree.fromstring(body)
    except ElementTree.ParseError as error:
        raise SoapFault("soapenv:Client", f"Unable to parse the request: {error}") from None
    header, soap_body = _child(root, "Header"), _child(root, "Body")
    session = None
    if header is not None:
        session_header = _child(header, "SessionHeader")
        if session_header is not None:
            session = _text(session_header, "sessionId") or None
    if soap_body is None or len(soap_body) == 0:
        raise SoapFault("soapenv:Client", "No operation in the SOAP body")
    operation = soap_body[0]
    return session, _local(operation.tag), operation


def _xml_value(parent, name, value):
    if isinstance(value, list):
        for item in value:
            _xml_value(parent, name, item)
        return
    node = ElementTree.SubElement(parent, name)
    if value is None:
        node.set("xsi:nil", "true")
    elif isinstance(value, dict):
        for key, item in value.items():
            _xml_value(node, key, item)
    elif isinstance(value, bool):
        node.text = "true" if value else "false"
    else:
        node.text = str(value)


def envelope(operation, result):
    """The SOAP answer of `operation` carrying `result` (a dict, a list of dicts or a plain value)."""
    root = ElementTree.Element(
        "soapenv:Envelope", {"xmlns:soapenv": SOAP_ENV, "xmlns": METADATA_NS, "xmlns:xsi": XSI}
    )
    body = ElementTree.SubElement(root, "soapenv:Body")
    response = ElementTree.SubElement(body, f"{operation}Response")
    _xml_value(response, "result", result)
    return b'<?xml version="1.0" encoding="UTF-8"?>' + ElementTree.tostring(root, encoding="utf-8")


def fault_envelope(code, message):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        f'<soapenv:Envelope xmlns:soapenv="{SOAP_ENV}" xmlns:sf="{METADATA_NS}"><soapenv:Body>'
        f"<soapenv:Fault><faultcode>{_escape(code)}</faultcode><faultstring>{_escape(message)}</faultstring>"
        "</soapenv:Fault></soapenv:Body></soapenv:Envelope>"
    ).encode()


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class MetadataApi:
    """Answers the Metadata API operations of one org; the caller has already checked the session."""

    def __init__(self, org):
        self.org = org

    def call(self, operation, element):
        handler = {
            "listMetadata": self._list_metadata,
            "retrieve": self._retrieve,
            "checkRetrieveStatus": self._check_retrieve_status,
            "deploy": self._deploy,
            "checkDeployStatus": self._check_deploy_status,
            "deployRecentValidation": self._deploy_recent_validation,
        }.get(operation)
        if handler is None:
            raise SoapFault("sf:UNKNOWN_EXCEPTION", f"The simulated org does not answer {operation}")
        with self.org.lock:
            return envelope(operation, handler(element))

    def _file_properties(self, component, file_name):
        properties = self.org.metadata.property_of(component.type, component.full_name)
        answer = {
            "createdById": self.org.user_id,
            "createdByName": "Simulated User",
            "createdDate": "2024-01-01T00:00:00.000Z",
            "fileName": file_name,
            "fullName": component.full_name,
            "id": self.org.metadata.component_id(component.type, component.full_name),
            "lastModifiedById": self.org.user_id,
            "lastModifiedByName": "Simulated User",
            "lastModifiedDate": "2024-01-01T00:00:00.000Z",
            "manageableState": properties.get("manageableState", "unmanaged"),
        }
        if properties.get("namespacePrefix"):
            answer["namespacePrefix"] = properties["namespacePrefix"]
        answer["type"] = component.type
        return answer

    def _list_metadata(self, element):
        results = []
        for query in _children(element, "queries"):
            for component in self.org.metadata.components(_text(query, "type")):
                results.append(self._file_properties(component, component.file_name))
        return results

    # Retrieve ----------------------------------------------------------------------------------

    def _retrieve(self, element):
        request = _child(element, "request")
        if request is None:
            request = _child(element, "retrieveRequest")
        unpackaged = _child(request, "unpackaged") if request is not None else None
        types = {}
        version = self.org.api_version
        if unpackaged is not None:
            version = _text(unpackaged, "version", version)
            for node in _children(unpackaged, "types"):
                types.setdefault(_text(node, "name"), []).extend(
                    m.text.strip() for m in _children(node, "members") if m.text
                )
        components, missing = self.org.metadata.select(types)
        files = self.org.metadata.extract(components)
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for path, content in sorted(files.items()):
                archive.writestr(f"unpackaged/{path}", content)
            archive.writestr("unpackaged/package.xml", package_xml(components, version))
        job_id = _JOB_IDS.next("09S")
        properties = [self._file_properties(c, f"unpackaged/{c.file_name}") for c in components]
        properties.append(
            {
                "createdById": self.org.user_id,
                "createdByName": "Simulated User",
                "createdDate": "2024-01-01T00:00:00.000Z",
                "fileName": "unpackaged/package.xml",
                "fullName": "unpackaged/package.xml",
                "id": "",
                "lastModifiedById": self.org.user_id,
                "lastModifiedByName": "Simulated User",
                "lastModifiedDate": "2024-01-01T00:00:00.000Z",
                "manageableState": "unpackaged",
                "type": "Package",
            }
        )
        messages = [
            {"fileName": "unpackaged/package.xml", "problem": f"Entity of type '{t}' named '{m}' cannot be found"}
            for t, m in missing
        ]
        self.org.jobs[job_id] = {
            "kind": "retrieve",
            "result": {
                "done": True,
                "fileProperties": properties,
                "id": job_id,
                "messages": messages,
                "status": "Succeeded",
                "success": True,
                "zipFile": base64.b64encode(buffer.getvalue()).decode(),
            },
        }
        return {"done": False, "id": job_id, "state": "Queued"}

    def _job(self, element, kind):
        job_id = _text(element, "asyncProcessId") or _text(element, "validationId") or _text(element, "id")
        job = self.org.jobs.get(job_id) or self.org.jobs.get(_find_prefix(self.org.jobs, job_id))
        if job is None or job["kind"] != kind:
            raise SoapFault("sf:INVALID_ID_FIELD", f"INVALID_ID_FIELD: Invalid or unknown ID: {job_id}")
        return job

    def _check_retrieve_status(self, element):
        result = dict(self._job(element, "retrieve")["result"])
        if _text(element, "includeZip", "true") == "false":
            result.pop("zipFile")
        return result

    # Deploy ------------------------------------------------------------------------------------

    def _deploy(self, element):
        archive = base64.b64decode(_text(element, "ZipFile"))
        options_node = _child(element, "DeployOptions")
        options = {}
        if options_node is not None:
            for node in options_node:
                name = _local(node.tag)
                value = (node.text or "").strip()
                if name == "runTests":
                    options.setdefault(name, []).append(value)
                else:
                    options[name] = value
        files = _unzip(archive)
        return {"done": False, "id": self._start_deploy(files, options), "state": "Queued"}

    def _start_deploy(self, files, options):
        job_id = _JOB_IDS.next("0Af")
        package = files.pop("package.xml", b"")
        destructive = {p: files.pop(p) for p in list(files) if p.startswith("destructiveChanges")}
        settings = self.org.deploy
        self.org.jobs[job_id] = {
            "kind": "deploy",
            "files": files,
            "package": package,
            "destructive": destructive,
            "options": options,
            "failures": [dict(f) for f in settings.component_failures],
            "test_failures": [dict(f) for f in settings.test_failures],
            "polls_left": settings.polls_before_done,
            "in_flight_left": settings.in_flight_answers,
            "created": _now(),
            "result": None,
        }
        self.org.journal.append(
            {
                "kind": "deploy",
                "id": job_id,
                "options": options,
                "package": package.decode("utf-8", "replace"),
                "destructive": {p: c.decode("utf-8", "replace") for p, c in destructive.items()},
                "files": sorted(files),
            }
        )
        return job_id

    def _deploy_recent_validation(self, element):
        validation = self._job(element, "deploy")
        result = validation["result"]
        if result is None or not result["checkOnly"] or result["status"] != "Succeeded":
            raise SoapFault(
                "sf:INVALID_ID_FIELD", "INVALID_ID_FIELD: The validation is not a successful check-only deploy"
            )
        options = dict(validation["options"], checkOnly="false")
        files = dict(validation["files"], **{"package.xml": validation["package"]}, **validation["destructive"])
        return self._start_deploy(files, options)

    def _check_deploy_status(self, element):
        job = self._job(element, "deploy")
        if job["result"] is None and job["in_flight_left"] > 0:
            job["in_flight_left"] -= 1
            return self._deploy_summary(job, "InProgress", done=True)
        if job["result"] is None and job["polls_left"] > 0:
            job["polls_left"] -= 1
            return self._deploy_summary(job, "InProgress", done=False)
        if job["result"] is None:
            job["result"] = self._finish_deploy(job)
        result = dict(job["result"])
        if _text(element, "includeDetails", "false") != "true":
            result.pop("details")
        return result

    def _deploy_summary(self, job, status, done):
        options = job["options"]
        return {
            "checkOnly": options.get("checkOnly") == "true",
            "completedDate": _now() if done and status != "InProgress" else None,
            "createdBy": self.org.user_id,
            "createdByName": "Simulated User",
            "createdDate": job["created"],
            "details": {"componentSuccesses": [], "componentFailures": []},
            "done": done,
            "id": next(k for k, v in self.org.jobs.items() if v is job),
            "ignoreWarnings": options.get("ignoreWarnings") == "true",
            "lastModifiedDate": _now(),
            "numberComponentErrors": 0,
            "numberComponentsDeployed": 0,
            "numberComponentsTotal": 0,
            "numberTestErrors": 0,
            "numberTestsCompleted": 0,
            "numberTestsTotal": 0,
            "rollbackOnError": options.get("rollbackOnError", "true") == "true",
            "runTestsEnabled": False,
            "startDate": job["created"],
            "status": status,
            "success": False,
        }

    def _finish_deploy(self, job):
        options = job["options"]
        incoming = MetadataTree(job["files"])
        components, _ = incoming.select(manifest_types(job["package"])) if job["package"] else ([], [])
        deleted = []
        for path, content in job["destructive"].items():
            chosen, _ = self.org.metadata.select(manifest_types(content))
            deleted.extend(chosen)
        by_key = {(c.type, c.full_name): c for c in components}
        failures = {
            (f["type"], f["fullName"]): f for f in job["failures"] if _failure_holds(f, by_key, incoming)
        }
        successes, component_failures = [], []
        existing = {(c.type, c.full_name) for t in {c.type for c in components} for c in self.org.metadata.components(t)}
        for component in components:
            key = (component.type, component.full_name)
            failure = failures.get(key)
            entry = {
                "changed": failure is None,
                "componentType": component.type,
                "created": failure is None and key not in existing,
                "createdDate": _now(),
                "deleted": False,
                "fileName": component.file_name,
                "fullName": component.full_name,
                "id": self.org.metadata.component_id(component.type, component.full_name),
                "success": failure is None,
            }
            if failure is None:
                successes.append(entry)
            else:
                entry.pop("id")
                entry.update(
                    {
                        "columnNumber": failure.get("columnNumber", 1),
                        "lineNumber": failure.get("lineNumber", 1),
                        "problem": failure.get("problem", "Simulated component failure"),
                        "problemType": failure.get("problemType", "Error"),
                    }
                )
                component_failures.append(entry)
        for component in deleted:
            successes.append(
                {
                    "changed": True,
                    "componentType": component.type,
                    "created": False,
                    "createdDate": _now(),
                    "deleted": True,
                    "fileName": component.file_name,
                    "fullName": component.full_name,
                    "id": self.org.metadata.component_id(component.type, component.full_name),
                    "success": True,
                }
            )
        successes.append(
            {
                "changed": False,
                "componentType": "",
                "created": False,
                "createdDate": _now(),
                "deleted": False,
                "fileName": "package.xml",
                "fullName": "package.xml",
                "success": True,
            }
        )
        tests = self._run_tests(job)
        rollback = options.get("rollbackOnError", "true") == "true"
        if tests["numFailures"] or (component_failures and rollback):
            status = "Failed"
        elif component_failures:
            status = "SucceededPartial"
        else:
            status = "Succeeded"
        check_only = options.get("checkOnly") == "true"
        if status != "Failed" and not check_only:
            for component in components:
                if (component.type, component.full_name) in failures:
                    incoming.delete(component)
            field_deploys.before_apply(self.org, incoming.files)
            self.org.metadata.apply(incoming.files)
            for component in deleted:
                self.org.metadata.delete(component)
        result = self._deploy_summary(job, status, done=True)
        deployed = len(components) - len(component_failures) + len(deleted)
        result.update(
            {
                "details": {
                    "componentSuccesses": successes,
                    "componentFailures": component_failures,
                    "runTestResult": tests,
                },
                "numberComponentErrors": len(component_failures),
                "numberComponentsDeployed": deployed if status != "Failed" else 0,
                "numberComponentsTotal": len(components) + len(deleted),
                "numberTestErrors": tests["numFailures"],
                "numberTestsCompleted": tests["numTestsRun"] - tests["numFailures"],
                "numberTestsTotal": tests["numTestsRun"],
                "runTestsEnabled": tests["numTestsRun"] > 0,
                "success": status != "Failed",
            }
        )
        return result

    def _run_tests(self, job):
        options = job["options"]
        level = options.get("testLevel", "NoTestRun")
        if level == "RunSpecifiedTests":
            classes = options.get("runTests", [])
        elif level in ("RunLocalTests", "RunAllTestsInOrg"):
            classes = [c.full_name for c in self.org.metadata.components("ApexClass") if c.full_name.endswith("Test")]
        else:
            classes = []
        failing = [f for f in job["test_failures"] if f["name"] in classes]
        failing_classes = {f["name"] for f in failing}
        successes = [
            {
                "id": self.org.metadata.component_id("ApexClass", name),
                "methodName": "test",
                "name": name,
                "namespace": None,
                "time": "1",
            }
            for name in classes
            if name not in failing_classes
        ]
        failures = [
            {
                "id": self.org.metadata.component_id("ApexClass", f["name"]),
                "message": f.get("message", "System.AssertException: Assertion Failed"),
                "methodName": f.get("methodName", "test"),
                "name": f["name"],
                "namespace": None,
                "stackTrace": f.get("stackTrace", f"Class.{f['name']}.test: line 1, column 1"),
                "time": "1",
                "type": "Class",
            }
            for f in failing
        ]
        return {
            "numFailures": len(failures),
            "numTestsRun": len(successes) + len(failures),
            "totalTime": str(len(classes)),
            "successes": successes,
            "failures": failures,
            "codeCoverage": [],
            "codeCoverageWarnings": [],
        }


def _find_prefix(jobs, job_id):
    # Tools sometimes pass the 15-character form of an 18-character job id.
    return next((k for k in jobs if k[:15] == job_id[:15]), None)


def _unzip(archive):
    """The files of a deploy archive, relative to the folder that holds its package.xml."""
    with zipfile.ZipFile(io.BytesIO(archive)) as opened:
        files = {n: opened.read(n) for n in opened.namelist() if not n.endswith("/")}
    package = min((n for n in files if n.rsplit("/", 1)[-1] == "package.xml"), key=len, default="package.xml")
    root = package[: -len("package.xml")]
    return {n[len(root) :]: c for n, c in files.items() if n.startswith(root)}


def _failure_holds(failure, components, incoming):
    """Whether a configured failure applies to this deploy. As a real org does, a component may fail only
    while its file carries a text (say a user permission the org does not know), or only while another
    component travels in the same package (the generic unexpected error that a neighbour causes)."""
    text = failure.get("whileFileContains")
    if text is not None:
        component = components.get((failure["type"], failure["fullName"]))
        # A child component lives in its parent's file; companions and bundle files sit beside it.
        stem = component.file_name if component else None
        contents = [c for p, c in incoming.files.items() if stem and (p == stem or p.startswith((stem + "-", stem + "/")))]
        if not any(text.encode("utf-8") in content for content in contents):
            return False
    neighbour = failure.get("whileDeployedWith")
    if neighbour is not None and (neighbour["type"], neighbour["fullName"]) not in components:
        return False
    return True
