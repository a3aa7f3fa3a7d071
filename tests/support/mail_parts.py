"""Prints a received message as the mail tests check it.

Usage: mail_parts.py FILE.eml
Lines: "header NAME: VALUE" (From, To, Cc, Subject, Message-ID, X_Sender,
Return-Receipt-To, Disposition-Notification-To, decoded), then per leaf part
"part CONTENT-TYPE NAME SIZE" and for text parts "text" lines of its body,
for others a "sha256 NAME DIGEST" line of its decoded bytes.
"""
import email
import email.policy
import hashlib
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)
for name in ("From", "To", "Cc", "Subject", "Message-ID", "X_Sender", "Return-Receipt-To",
             "Disposition-Notification-To"):
    value = msg.get(name)
    if value is not None:
        print("header %s: %s" % (name, str(value)))
for part in msg.walk():
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True) or b""
    print("part %s %s %d" % (part.get_content_type(), part.get_filename() or "-", len(payload)))
    if part.get_content_maintype() == "text":
        for line in payload.decode(part.get_content_charset() or "cp1252").splitlines():
            print("text " + line)
    else:
        print("sha256 %s %s" % (part.get_filename() or "-", hashlib.sha256(payload).hexdigest()))
