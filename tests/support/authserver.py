#!/usr/bin/env python3
"""A small OAuth2 authorization server on 127.0.0.1 for the tests.

    authserver.py --state DIR [--user alice@example.org] [--client ID[:SECRET]]...
                  [--access-lifetime SECONDS] [--scope SCOPE]

It listens on a port the system picks, prints that port on a line of its own
and writes it to DIR/port. Endpoints:

  GET  /authorize   authorization code with PKCE (S256 only); the code goes
                    back by a 302 to the loopback redirect_uri
  POST /token       grant_type=authorization_code or refresh_token; every
                    refresh hands out a new refresh token and retires the old one
  POST /introspect  RFC 7662, as Dovecot's oauth2 passdb asks it (token=...
                    in the form; GET with ?token=... or a bearer header too)
  POST /test/expire every access token expires at once
  POST /test/fail?count=N
                    the next N token requests fail with 503
  POST /test/revoke every refresh token stops working
  POST /test/answer fields=BASE64URL(JSON object)
                    the next token reply that hands out tokens carries these
                    fields in place of its own (a hostile server's values)

Each request is logged as one JSON line in DIR/requests.log: the method, the
path, the grant type, the client id and the outcome, never a token, code,
verifier or secret. Without --client, one public client "tallybox-test" is known.
"""

import argparse
import base64
import hashlib
import hmac
import http.server
import json
import os
import secrets
import sys
import threading
import time
import urllib.parse

CODE_LIFETIME = 60
MAX_BODY = 64 * 1024
LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "::1")


class Refusal(Exception):
    def __init__(self, status, error, description):
        super().__init__(description)
        self.status = status
        self.error = error
        self.description = description


class State:
    """Everything the server knows, behind one lock: the handlers run in threads."""

    def __init__(self, clients, user, scope, access_lifetime, folder):
        self.lock = threading.Lock()
        self.clients = clients
        self.user = user
        self.scope = scope
        self.access_lifetime = access_lifetime
        self.log_path = os.path.join(folder, "requests.log")
        self.codes = {}
        self.access_tokens = {}
        self.refresh_tokens = {}
        self.failures_left = 0
        self.next_answer = {}

    def log(self, **entry):
        with self.lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry, sort_keys=True) + "\n")


def pkce_challenge(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def is_loopback_redirect(uri):
    parts = urllib.parse.urlsplit(uri)
    return parts.scheme == "http" and parts.hostname in LOOPBACK_HOSTS


def with_query(uri, values):
    parts = urllib.parse.urlsplit(uri)
    query = parts.query + ("&" if parts.query else "") + urllib.parse.urlencode(values)
    return urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, query, parts.fragment))


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "TallyboxTestAuth/1.0"

    @property
    def state(self):
        return self.server.state

    def log_message(self, format, *args):
        # The query strings hold codes and challenges: requests.log says what is needed.
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/authorize":
            self.authorize(query)
        elif url.path == "/introspect":
            self.introspect(query)
        else:
            self.send_json(404, {"error": "not_found"})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            self.send_json(413, {"error": "invalid_request"})
            return
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode("utf-8", "replace")))
        routes = {
            "/token": self.token,
            "/introspect": self.introspect,
            "/test/expire": self.expire,
            "/test/fail": lambda form: self.fail(dict(urllib.parse.parse_qsl(url.query))),
            "/test/revoke": self.revoke,
            "/test/answer": self.answer,
        }
        route = routes.get(url.path)
        if route is None:
            self.send_json(404, {"error": "not_found"})
            return
        route(form)

    # --- replies

    def send_json(self, status, body):
        data = json.dumps(body).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_page(self, status, text):
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, uri, values):
        self.send_response(302)
        self.send_header("Location", with_query(uri, values))
        self.send_header("Content-Length", "0")
        self.end_headers()

    # --- endpoints

    def authorize(self, query):
        client_id = query.get("client_id", "")
        redirect_uri = query.get("redirect_uri", "")
        # Without a known client and a loopback redirect there is nowhere safe
        # to send the browser back to: the page itself says no.
        if client_id not in self.state.clients:
            self.state.log(method="GET", path="/authorize", client_id=client_id, outcome="unknown_client")
            self.send_page(400, "Unknown client.")
            return
        if not is_loopback_redirect(redirect_uri):
            self.state.log(method="GET", path="/authorize", client_id=client_id, outcome="bad_redirect_uri")
            self.send_page(400, "The redirect URI must be http on the loopback.")
            return
        back = {"state": query["state"]} if "state" in query else {}
        problem = None
        if query.get("response_type") != "code":
            problem = ("unsupported_response_type", "Only the authorization code flow is offered.")
        elif not query.get("code_challenge"):
            problem = ("invalid_request", "PKCE is required.")
        elif query.get("code_challenge_method") != "S256":
            problem = ("invalid_request", "Only the S256 PKCE method is accepted.")
        if problem:
            self.state.log(method="GET", path="/authorize", client_id=client_id, outcome=problem[0])
            self.redirect(redirect_uri, {**back, "error": problem[0], "error_description": problem[1]})
            return
        code = secrets.token_urlsafe(24)
        with self.state.lock:
            self.state.codes[code] = {
                "client_id": client_id,
                "redirect_uri": redirect_uri,
                "challenge": query["code_challenge"],
                "scope": query.get("scope", self.state.scope),
                "expires": time.time() + CODE_LIFETIME,
            }
        self.state.log(method="GET", path="/authorize", client_id=client_id, outcome="code")
        self.redirect(redirect_uri, {**back, "code": code})

    def token(self, form):
        grant_type = form.get("grant_type", "")
        client_id, secret = self.client_credentials(form)
        try:
            with self.state.lock:
                if self.state.failures_left > 0:
                    self.state.failures_left -= 1
                    raise Refusal(503, "temporarily_unavailable", "The server is failing on purpose.")
                self.check_client(client_id, secret)
                if grant_type == "authorization_code":
                    body = self.exchange_code(form, client_id)
                elif grant_type == "refresh_token":
                    body = self.refresh(form, client_id)
                else:
                    raise Refusal(400, "unsupported_grant_type", "Unknown grant type.")
                body.update(self.state.next_answer)
                self.state.next_answer = {}
        except Refusal as refusal:
            self.state.log(method="POST", path="/token", grant_type=grant_type, client_id=client_id,
                           outcome=refusal.error)
            self.send_json(refusal.status, {"error": refusal.error, "error_description": refusal.description})
            return
        self.state.log(method="POST", path="/token", grant_type=grant_type, client_id=client_id, outcome="tokens")
        self.send_json(200, body)

    def client_credentials(self, form):
        header = self.headers.get("Authorization", "")
        if header.startswith("Basic "):
            try:
                pair = base64.b64decode(header[6:]).decode("utf-8")
                client_id, _, secret = pair.partition(":")
                return urllib.parse.unquote_plus(client_id), urllib.parse.unquote_plus(secret)
            except ValueError:
                return "", ""
        return form.get("client_id", ""), form.get("client_secret")

    def check_client(self, client_id, secret):
        if client_id not in self.state.clients:
            raise Refusal(401, "invalid_client", "Unknown client.")
        expected = self.state.clients[client_id]
        if expected is not None and not hmac.compare_digest((secret or "").encode(), expected.encode()):
            raise Refusal(401, "invalid_client", "Wrong or missing client secret.")

    def exchange_code(self, form, client_id):
        grant = self.state.codes.pop(form.get("code", ""), None)
        if grant is None or grant["expires"] < time.time():
            raise Refusal(400, "invalid_grant", "Unknown, used or expired code.")
        if grant["client_id"] != client_id:
            raise Refusal(400, "invalid_grant", "The code was given to another client.")
        if grant["redirect_uri"] != form.get("redirect_uri"):
            raise Refusal(400, "invalid_grant", "The redirect URI differs from the authorization request.")
        verifier = form.get("code_verifier", "")
        if not verifier or not hmac.compare_digest(pkce_challenge(verifier), grant["challenge"]):
            raise Refusal(400, "invalid_grant", "The code verifier does not match the challenge.")
        return self.new_tokens(client_id, grant["scope"])

    def refresh(self, form, client_id):
        grant = self.state.refresh_tokens.pop(form.get("refresh_token", ""), None)
        if grant is None:
            raise Refusal(400, "invalid_grant", "Unknown or already used refresh token.")
        if grant["client_id"] != client_id:
            raise Refusal(400, "invalid_grant", "The refresh token belongs to another client.")
        return self.new_tokens(client_id, grant["scope"])

    def new_tokens(self, client_id, scope):
        access_token = secrets.token_urlsafe(32)
        refresh_token = secrets.token_urlsafe(32)
        self.state.access_tokens[access_token] = {
            "client_id": client_id,
            "scope": scope,
            "expires": time.time() + self.state.access_lifetime,
        }
        self.state.refresh_tokens[refresh_token] = {"client_id": client_id, "scope": scope}
        return {
            "access_token": access_token,
            "token_type": "Bearer",
            "expires_in": self.state.access_lifetime,
            "refresh_token": refresh_token,
            "scope": scope,
        }

    def introspect(self, form):
        # Dovecot sends the token as a form field, a query field or a bearer header, by its introspection_mode.
        header = self.headers.get("Authorization", "")
        token = header[7:] if header.startswith("Bearer ") else form.get("token", "")
        with self.state.lock:
            grant = self.state.access_tokens.get(token)
            live = grant is not None and grant["expires"] > time.time()
        self.state.log(method="POST", path="/introspect", outcome="active" if live else "inactive")
        if not live:
            self.send_json(200, {"active": False})
            return
        self.send_json(200, {
            "active": True,
            "username": self.state.user,
            "email": self.state.user,
            "sub": self.state.user,
            "scope": grant["scope"],
            "client_id": grant["client_id"],
            "token_type": "Bearer",
            "exp": int(grant["expires"]),
        })

    def expire(self, form):
        with self.state.lock:
            for grant in self.state.access_tokens.values():
                grant["expires"] = 0
        self.state.log(method="POST", path="/test/expire", outcome="done")
        self.send_json(200, {})

    def fail(self, query):
        with self.state.lock:
            self.state.failures_left = int(query.get("count", "1"))
        self.state.log(method="POST", path="/test/fail", outcome="done")
        self.send_json(200, {})

    def answer(self, form):
        fields = json.loads(base64.urlsafe_b64decode(form.get("fields", "")))
        with self.state.lock:
            self.state.next_answer = fields
        self.state.log(method="POST", path="/test/answer", outcome="done")
        self.send_json(200, {})

    def revoke(self, form):
        with self.state.lock:
            self.state.refresh_tokens.clear()
        self.state.log(method="POST", path="/test/revoke", outcome="done")
        self.send_json(200, {})


def parse_clients(values):
    clients = {}
    for value in values or ["tallybox-test"]:
        client_id, colon, secret = value.partition(":")
        clients[client_id] = secret if colon else None
    return clients


def main():
    parser = argparse.ArgumentParser(description="OAuth2 authorization server for the tests")
    parser.add_argument("--state", required=True, help="folder for the port file and the request log")
    parser.add_argument("--user", default="alice@example.org", help="whom every token belongs to")
    parser.add_argument("--client", action="append", help="a known client, ID or ID:SECRET (repeatable)")
    parser.add_argument("--scope", default="mail", help="scope granted when the request names none")
    parser.add_argument("--access-lifetime", type=int, default=3600, help="seconds an access token lives")
    arguments = parser.parse_args()

    os.makedirs(arguments.state, exist_ok=True)
    state = State(parse_clients(arguments.client), arguments.user, arguments.scope, arguments.access_lifetime,
                  arguments.state)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.state = state
    port = server.server_address[1]
    port_file = os.path.join(arguments.state, "port")
    with open(port_file + ".new", "w", encoding="ascii") as out:
        out.write(f"{port}\n")
    os.replace(port_file + ".new", port_file)
    print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
