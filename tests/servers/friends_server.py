#!/usr/bin/env python3
"""A loopback friends server for the tests: speaks the six actions and keeps state.

Prints {"port": N} once listening on 127.0.0.1, then one JSON line per request to
the endpoint: {"method", "path", "content_type", "body"}. Any path but /control
is the endpoint.

State: invite codes "MWDR-XXXX-XXXX" of the 32-letter alphabet, single use,
valid 24 hours; an invitation pairs the inviter's tokens with the accepter's; a
visit sent to a send token lands in the mailbox of the read token registered
with it; "fetch" hands the waiting visits out (oldest first) and "status" then
reports them delivered.

Requests that are not a JSON object of strings, or that carry keys the action
does not know, get 400.

POST /control with a JSON object changes behaviour (answers {"ok":true}):
  {"fault": {"action": A, "times": n (default 1, -1 for ever),
             "status": S, "body": text, "headers": {..},   fixed answer
             "mode": "hang" | "close" | "lost" | "huge",
             "delay": seconds}}                      wait first
      hang: never answer; close: close unanswered; lost: do the action, then
      close unanswered; huge: 200 with a body of 2 MiB
  {"clock_offset": seconds}     the server's clock runs ahead (or behind)
  {"dates": "fraction" | "plain"}   date form of replies
  {"visit_minutes": m}          how long a sent visit lasts (default 30)
  {"code_hours": h}             how long a code lasts (default 24)
  {"clear_faults": true}
  {"state": true}               answers the whole state
"""
import datetime
import json
import secrets
import threading
import time

import loopback_http
from loopback_http import emit

ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"
ACTIONS = {
    "invite_create": ({"read", "send", "poll"}, set()),
    "invite_accept": ({"code", "read", "send"}, set()),
    "invite_status": ({"code", "poll"}, set()),
    "send": ({"send"}, {"coat", "skin"}),
    "status": ({"send", "id"}, set()),
    "fetch": ({"read"}, set()),
}

lock = threading.Lock()
state = {
    "invites": {},    # code -> {read, send, poll, expires, used, peer_send}
    "mailboxes": {},  # send token -> read token
    "waiting": {},    # read token -> [visit]
    "visits": {},     # visit id -> {send, delivered}
}
settings = {"clock_offset": 0.0, "dates": "plain", "visit_minutes": 30.0, "code_hours": 24.0}
faults = []


def now():
    return time.time() + settings["clock_offset"]


def date_text(t):
    d = datetime.datetime.fromtimestamp(t, tz=datetime.timezone.utc)
    if settings["dates"] == "fraction":
        return d.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (d.microsecond // 1000)
    return d.strftime("%Y-%m-%dT%H:%M:%SZ")


def new_code():
    pick = lambda: "".join(secrets.choice(ALPHABET) for _ in range(4))
    while True:
        code = "MWDR-%s-%s" % (pick(), pick())
        if code not in state["invites"]:
            return code


def act(action, p):
    """Returns (status, reply object). Runs under the lock."""
    t = now()
    if action == "invite_create":
        code = new_code()
        expires = t + settings["code_hours"] * 3600
        state["invites"][code] = {"read": p["read"], "send": p["send"], "poll": p["poll"],
                                  "expires": expires, "used": False, "peer_send": None}
        state["mailboxes"][p["send"]] = p["read"]
        return 200, {"code": code, "expires_at": date_text(expires)}
    if action == "invite_accept":
        inv = state["invites"].get(p["code"])
        if inv is None or inv["used"] or inv["expires"] < t:
            return 404, {"error": "invalid_code"}
        inv["used"] = True
        inv["peer_send"] = p["send"]
        state["mailboxes"][p["send"]] = p["read"]
        return 200, {"send": inv["send"]}
    if action == "invite_status":
        inv = state["invites"].get(p["code"])
        if inv is None or inv["poll"] != p["poll"]:
            return 404, {"error": "invalid_code"}
        if inv["used"]:
            return 200, {"accepted": True, "send": inv["peer_send"]}
        return 200, {"accepted": False, "expired": inv["expires"] < t}
    if action == "send":
        read = state["mailboxes"].get(p["send"])
        if read is None:
            return 404, {"error": "no_mailbox"}
        vid = secrets.token_hex(8)
        until = t + settings["visit_minutes"] * 60
        visit = {"id": vid, "expires_at": date_text(until)}
        for k in ("coat", "skin"):
            if k in p:
                visit[k] = p[k]
        state["waiting"].setdefault(read, []).append(visit)
        state["visits"][vid] = {"send": p["send"], "delivered": False}
        return 200, {"id": vid, "return_at": date_text(until)}
    if action == "status":
        v = state["visits"].get(p["id"])
        if v is None or v["send"] != p["send"]:
            return 404, {"error": "no_mailbox"}
        return 200, {"delivered": v["delivered"]}
    if action == "fetch":
        if p["read"] not in state["mailboxes"].values():
            return 404, {"error": "no_mailbox"}
        visits = state["waiting"].pop(p["read"], [])
        for v in visits:
            state["visits"][v["id"]]["delivered"] = True
        return 200, {"visits": visits}
    return 400, {"error": "unknown_action"}


def take_fault(action):
    with lock:
        for f in faults:
            if f.get("action") in (action, "*") and f.get("times", 1) != 0:
                if f.get("times", 1) > 0:
                    f["times"] = f.get("times", 1) - 1
                return dict(f)
    return None


class Handler(loopback_http.Handler):
    # Status line, headers and body leave in one segment, not held back by
    # Nagle's algorithm against the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    wbufsize = 1 << 16

    def reply(self, status, obj=None, raw=None, headers=None):
        payload = raw if raw is not None else json.dumps(obj if obj is not None else {}).encode()
        self.send_body(status, payload, "application/json", headers)

    def do_POST(self):
        body = self.read_body()
        if self.path == "/control":
            return self.control(body)
        emit({"method": self.command, "path": self.path,
              "content_type": self.headers.get("Content-Type"),
              "body": body.decode("utf-8", "replace")})
        try:
            p = json.loads(body)
        except ValueError:
            return self.reply(400, {"error": "bad_json"})
        if not isinstance(p, dict) or not all(isinstance(v, str) for v in p.values()):
            return self.reply(400, {"error": "bad_request"})
        action = p.get("action")
        if action not in ACTIONS:
            return self.reply(400, {"error": "unknown_action"})
        required, optional = ACTIONS[action]
        keys = set(p) - {"action"}
        if not required <= keys or keys - required - optional:
            return self.reply(400, {"error": "bad_request"})

        fault = take_fault(action)
        mode = fault.get("mode") if fault else None
        if fault and "delay" in fault:
            time.sleep(fault["delay"])
        if mode == "hang":
            return self.hang()
        if mode == "close":
            return self.drop()
        if mode == "huge":
            return self.reply(200, raw=b'{"pad":"' + b"x" * (2 * 1024 * 1024) + b'"}')
        if fault and "status" in fault:
            raw = fault.get("body", "").encode()
            return self.reply(fault["status"], raw=raw, headers=fault.get("headers"))
        with lock:
            status, obj = act(action, p)
        if mode == "lost":
            return self.drop()
        self.reply(status, obj)

    def control(self, body):
        c = json.loads(body or b"{}")
        with lock:
            if "fault" in c:
                faults.append(c["fault"])
            if c.get("clear_faults"):
                faults.clear()
            for k in ("clock_offset", "dates", "visit_minutes", "code_hours"):
                if k in c:
                    settings[k] = c[k]
            snapshot = json.loads(json.dumps(state))
        self.reply(200, {"ok": True, "state": snapshot} if c.get("state") else {"ok": True})

    def do_GET(self):
        self.reply(405, {"error": "method"})


def main():
    loopback_http.exit_with_parent()
    loopback_http.listen(Handler).serve_forever()


if __name__ == "__main__":
    main()
