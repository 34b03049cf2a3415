"""Certificates that the TLS end-to-end tests make with `openssl` in their
own folder."""
import subprocess


def make_test_certificates(folder):
    """A CA and the server and client certificates it signs; a second CA and
    a client of it; an expired client of the first CA; a self-signed one."""
    script = r"""set -e
    key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; chmod 600 "$1.key"; }
    ca() { key $1; openssl req -x509 -new -key $1.key -out $1.pem -days 2 -subj /CN=$1; }
    csr() { key $1; openssl req -new -key $1.key -out $1.csr -subj /CN=$1; }
    sign() { openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -out $1.pem -days 2 -extfile $1.ext 2>/dev/null; }
    ca ca; ca otherca
    csr server; printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > server.ext; sign server ca
    csr client; printf 'subjectAltName=DNS:client.example.net\n' > client.ext; sign client ca
    csr stranger; printf 'subjectAltName=DNS:client.example.net\n' > stranger.ext; sign stranger otherca
    # Expired: `openssl ca` is the tool that sets both dates.
    csr expired; touch index.txt; echo 01 > serial
    printf '[ca]\ndefault_ca=c\n[c]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n' > ca.cnf
    openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem -notext \
      -startdate 20200101000000Z -enddate 20200102000000Z 2>/dev/null
    openssl x509 -noout -fingerprint -sha256 -in client.pem | sed 's/.*=//' > client.sha256
    openssl x509 -noout -fingerprint -sha256 -in stranger.pem | sed 's/.*=//' > stranger.sha256
    openssl x509 -noout -fingerprint -sha256 -in server.pem | sed 's/.*=//' > server.sha256
    """
    subprocess.run(["sh", "-c", script], cwd=folder, check=True)
