#pragma once
// TMailTls: TLS on a connection the POP3 client has opened and upgraded
// with STLS, so that the user name and password never cross the network in
// the clear.
//
// The server's certificate is verified against the system's store (or the
// file named by SSL_CERT_FILE) and must name the server: its host name, or
// its address when the server is given as one. A handshake or verification
// failure throws KvError with the cause's text; nothing is sent before it
// succeeded. The one module that knows the TLS library (OpenSSL).
//
// Ownership: the POP3 client owns the session; the socket stays the
// connection's, which closes it after the session is gone. Threads: one
// thread at a time. Reads and writes wait at most the time-out given at
// start (the socket's own time-outs), so a silent server never holds the
// worker longer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TMailTls {
public:
    // Runs the TLS handshake on the connected Socket for Server. Throws KvError.
    TMailTls(int Socket, std::string_view Server, int TimeoutMs);
    ~TMailTls();
    TMailTls(const TMailTls&) = delete;
    TMailTls& operator=(const TMailTls&) = delete;

    // Sends all of Bytes; false on failure (ErrorText tells why).
    bool SendAll(std::string_view Bytes, std::string* ErrorText);
    // Reads what has arrived, at most Max bytes: the count, 0 when the peer
    // closed, -1 on failure or time-out (ErrorText tells why).
    int64_t Receive(void* Buffer, size_t Max, std::string* ErrorText);
    // Decrypted bytes wait to be read without a new look at the socket.
    bool Pending() const;
    // Sends the TLS close notification (a courtesy; failures are ignored).
    void Close();

private:
    struct TState;
    std::unique_ptr<TState> F;
};
