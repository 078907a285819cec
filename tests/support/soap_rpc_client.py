#!/usr/bin/env python3
"""A SOAP client of the remote-procedure-call style, written from the WSDL a
server publishes and from the SOAP 1.1 and 1.2 encodings, not from the
server's code: it calls one operation with typed parameters (arrays sent as
multi-reference values, as SOAP 1.1 section 5 encodes them, or inline with
the SOAP 1.2 itemType and arraySize), reads the answer's values back
(following href references to their multi-reference arrays) and prints them
as JSON.

    soap_rpc_client.py --port P [--host H] [--path /Q7SOAP/] [--version 1.1|1.2]
                       [--namespace URI] [--action TEXT] [--user U --password W]
                       METHOD [name:type=value | name:type[]=v1,v2,... ]...

The output: {"status": code, "values": {name: value or [items]},
"result": the SOAP 1.2 rpc:result text or null, "fault": {"code", "string"}
or null, "body": the raw answer}.
"""

import argparse
import base64
import http.client
import json
import sys
import xml.etree.ElementTree as ET

SOAP11_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP11_ENC = "http://schemas.xmlsoap.org/soap/encoding/"
SOAP12_ENV = "http://www.w3.org/2003/05/soap-envelope"
SOAP12_ENC = "http://www.w3.org/2003/05/soap-encoding"
SOAP12_RPC = "http://www.w3.org/2003/05/soap-rpc"
XSD = "http://www.w3.org/2001/XMLSchema"
XSI = "http://www.w3.org/2001/XMLSchema-instance"


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def parse_parameter(text):
    """name:type=value, name:type[]=a,b,c; a type of base64Binary takes the
    value as UTF-8 text and sends its Base64 form."""
    left, _, value = text.partition("=")
    name, _, kind = left.partition(":")
    is_array = kind.endswith("[]")
    kind = kind[:-2] if is_array else kind
    if is_array:
        items = value.split(",") if value else []
        return name, kind, items, True
    if kind == "base64Binary":
        value = base64.b64encode(value.encode("utf-8")).decode("ascii")
    return name, kind, value, False


def envelope(version, method, namespace, parameters):
    soap12 = version == "1.2"
    env = SOAP12_ENV if soap12 else SOAP11_ENV
    enc = SOAP12_ENC if soap12 else SOAP11_ENC
    body = []
    references = []
    for name, kind, value, is_array in parameters:
        if not is_array:
            body.append('<%s xsi:type="xsd:%s">%s</%s>' % (name, kind, escape(value), name))
        elif soap12:
            items = "".join("<item>%s</item>" % escape(v) for v in value)
            body.append('<%s enc:itemType="xsd:%s" enc:arraySize="%d">%s</%s>'
                        % (name, kind, len(value), items, name))
        else:
            ref = "id%d" % (len(references) + 1)
            body.append('<%s href="#%s"/>' % (name, ref))
            items = "".join("<item>%s</item>" % escape(v) for v in value)
            references.append('<enc:Array id="%s" enc:arrayType="xsd:%s[%d]">%s</enc:Array>'
                              % (ref, kind, len(value), items))
    style = "" if soap12 else ' env:encodingStyle="%s"' % enc
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<env:Envelope xmlns:env="%s" xmlns:enc="%s" xmlns:xsd="%s" xmlns:xsi="%s"%s>'
            '<env:Body><m:%s xmlns:m="%s">%s</m:%s>%s</env:Body></env:Envelope>'
            % (env, enc, XSD, XSI, style, method, escape(namespace), "".join(body), method,
               "".join(references)))


def local(tag):
    return tag.rsplit("}", 1)[-1]


def read_answer(text):
    out = {"values": {}, "result": None, "fault": None}
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        out["fault"] = {"code": "unreadable", "string": str(e)}
        return out
    body = None
    for child in root:
        if local(child.tag) == "Body":
            body = child
    if body is None:
        return out
    by_id = {}
    for element in body.iter():
        if "id" in element.attrib:
            by_id[element.attrib["id"]] = element
    for child in body:
        if local(child.tag) == "Fault":
            code = ""
            string = ""
            for e in child.iter():
                name = local(e.tag)
                if name in ("faultcode", "Value"):
                    code = (e.text or "").strip()
                if name in ("faultstring", "Text", "Reason") and (e.text or "").strip():
                    string = e.text
            out["fault"] = {"code": code, "string": string}
            return out
    method = next((c for c in body if "id" not in c.attrib), None)
    if method is None:
        return out
    for value in method:
        name = local(value.tag)
        if value.tag == "{%s}result" % SOAP12_RPC:
            out["result"] = value.text
            continue
        target = value
        href = value.attrib.get("href")
        if href and href.startswith("#"):
            target = by_id.get(href[1:])
        if target is None:
            out["values"][name] = None
        elif len(target):
            out["values"][name] = [item.text or "" for item in target]
        elif "{%s}arraySize" % SOAP12_ENC in target.attrib or "{%s}arrayType" % SOAP11_ENC in target.attrib:
            out["values"][name] = []
        else:
            out["values"][name] = {"text": target.text or "",
                                   "type": target.attrib.get("{%s}type" % XSI, "")}
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--path", default="/Q7SOAP/")
    p.add_argument("--version", default="1.1", choices=["1.1", "1.2"])
    p.add_argument("--namespace", default="http://www.q7.example/namespace/default")
    p.add_argument("--action", default=None)
    p.add_argument("--user", default=None)
    p.add_argument("--password", default=None)
    p.add_argument("method")
    p.add_argument("parameters", nargs="*")
    a = p.parse_args()
    parameters = [parse_parameter(s) for s in a.parameters]
    request = envelope(a.version, a.method, a.namespace, parameters).encode("utf-8")
    headers = {"Content-Type": ("application/soap+xml; charset=utf-8" if a.version == "1.2"
                                else "text/xml; charset=utf-8")}
    if a.version == "1.1":
        headers["SOAPAction"] = a.action if a.action is not None else '"%s#%s"' % (a.namespace, a.method)
    if a.user is not None:
        token = base64.b64encode(("%s:%s" % (a.user, a.password or "")).encode("utf-8")).decode("ascii")
        headers["Authorization"] = "Basic " + token
    connection = http.client.HTTPConnection(a.host, a.port, timeout=30)
    connection.request("POST", a.path, body=request, headers=headers)
    answer = connection.getresponse()
    text = answer.read().decode("utf-8", "replace")
    out = read_answer(text) if text else {"values": {}, "result": None, "fault": None}
    out["status"] = answer.status
    out["body"] = text
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
