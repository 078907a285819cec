#!/usr/bin/env python3
"""Calls operations of a SOAP service through zeep, an independent client,
from the WSDL the service publishes, and prints each answer as JSON.

    soap_zeep_client.py WSDL_URL CALLS_JSON

CALLS_JSON is a list of [operation, {argument: value}]; a value
{"base64": text} is sent as the bytes of the UTF-8 text. Each answer is
printed as one JSON line: {"operation", "result"} with bytes as
{"bytes": text}, or {"operation", "error"} when the call failed.
"""

import json
import sys

import zeep
import zeep.helpers


def plain(value):
    if isinstance(value, bytes):
        return {"bytes": value.decode("utf-8", "replace")}
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if hasattr(value, "isoformat"):
        return value.isoformat()
    return value


def argument(value):
    if isinstance(value, dict) and "base64" in value:
        return value["base64"].encode("utf-8")
    return value


def main():
    client = zeep.Client(sys.argv[1])
    for operation, arguments in json.loads(sys.argv[2]):
        try:
            answer = getattr(client.service, operation)(**{k: argument(v) for k, v in arguments.items()})
            result = plain(zeep.helpers.serialize_object(answer, dict))
            print(json.dumps({"operation": operation, "result": result}))
        except Exception as e:  # the test reads the failure
            print(json.dumps({"operation": operation, "error": "%s: %s" % (type(e).__name__, e)}))


if __name__ == "__main__":
    main()
