"""A self-signed server certificate for the TLS benches, made with `openssl`
in the bench's own folder: EC P-256, as the tests use, naming localhost and
127.0.0.1."""
import os
import subprocess


def make_server_certificate(folder):
    """Writes server.pem and server.key (mode 600) into `folder`; returns
    their paths."""
    cert, key = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.chmod(key, 0o600)
    return cert, key
