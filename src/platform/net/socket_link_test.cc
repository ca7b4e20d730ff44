#include "platform/net/socket_link.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "util/temp_dir_testing.h"

namespace nb {
namespace {

using std::chrono::milliseconds;

// A self-signed certificate for the given names ("DNS:localhost",
// "IP:127.0.0.1"), its own CA, written to a PEM file a client can trust.
class TestCertificate {
 public:
  TestCertificate(const std::string& names, const std::string& file) : file_(file) {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    certificate_ = X509_new();
    X509_set_version(certificate_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate_), 3600);
    X509_set_pubkey(certificate_, key_);
    X509_NAME* name = X509_get_subject_name(certificate_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("natterby test"), -1, -1, 0);
    X509_set_issuer_name(certificate_, name);
    AddExtension(NID_subject_alt_name, names);
    AddExtension(NID_basic_constraints, "critical,CA:TRUE");
    X509_sign(certificate_, key_, EVP_sha256());
    FILE* out = std::fopen(file.c_str(), "w");
    PEM_write_X509(out, certificate_);
    std::fclose(out);
  }
  ~TestCertificate() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
  }

  X509* certificate() const { return certificate_; }
  EVP_PKEY* key() const { return key_; }
  const std::string& file() const { return file_; }

 private:
  void AddExtension(int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate_, certificate_, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    X509_add_ext(certificate_, extension, -1);
    X509_EXTENSION_free(extension);
  }

  std::string file_;
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
};

// One connection's server on 127.0.0.1, in a thread: it speaks TLS with the
// certificate or plain text, answering the first line it reads with "PONG"
// and the rest of that line, then closing; or it sends a plain banner at
// once, or says nothing at all.
class TestServer {
 public:
  enum class Speaks { kTls, kPlain, kBanner, kNothing };

  explicit TestServer(Speaks speaks, const TestCertificate* certificate = nullptr)
      : speaks_(speaks), certificate_(certificate) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() {
    thread_.join();
    close(listener_);
  }

  std::uint16_t port() const { return port_; }

 private:
  void Serve() {
    pollfd entry{listener_, POLLIN, 0};
    if (poll(&entry, 1, 5000) != 1) {
      return;
    }
    const int fd = accept(listener_, nullptr, nullptr);
    const timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (speaks_ == Speaks::kTls) {
      ServeTls(fd);
    } else if (speaks_ == Speaks::kPlain) {
      ServePlain(fd);
    } else {
      if (speaks_ == Speaks::kBanner) {
        const std::string banner = "NOTICE * :*** this is no TLS\r\n";
        send(fd, banner.data(), banner.size(), MSG_NOSIGNAL);
      }
      char byte;
      while (read(fd, &byte, 1) > 0) {
      }
    }
    close(fd);
  }

  void ServePlain(int fd) {
    std::string line;
    char byte;
    while (read(fd, &byte, 1) == 1 && byte != '\n') {
      line.push_back(byte);
    }
    const std::string reply = "PONG" + line.substr(std::min<std::size_t>(4, line.size())) + "\n";
    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  void ServeTls(int fd) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, certificate_->certificate());
    SSL_CTX_use_PrivateKey(context, certificate_->key());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string line;
      char byte;
      while (SSL_read(ssl, &byte, 1) == 1 && byte != '\n') {
        line.push_back(byte);
      }
      const std::string reply = "PONG" + line.substr(std::min<std::size_t>(4, line.size())) + "\n";
      SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
  }

  Speaks speaks_;
  const TestCertificate* certificate_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

struct Read {
  std::string bytes;
  LinkStatus status = LinkStatus::kOk;
  std::string why;
};

// Reads from the link until a whole line or the end came, polling as the
// bridge's loop does.
Read ReadLine(NetLink* link) {
  Read read;
  for (int round = 0; round < 100; ++round) {
    pollfd entry{link->fd(), POLLIN, 0};
    poll(&entry, 1, 100);
    read.status = link->Receive(&read.bytes, &read.why);
    if (read.status != LinkStatus::kOk || read.bytes.find('\n') != std::string::npos) {
      break;
    }
  }
  return read;
}

class SocketLinkTest : public testing::Test {
 protected:
  LinkTarget Target(const std::string& host, std::uint16_t port, bool tls,
                    const std::string& ca_file = "") {
    LinkTarget target;
    target.host = host;
    target.port = port;
    target.tls = tls;
    target.ca_file = ca_file;
    target.timeout = milliseconds(3000);
    return target;
  }

  std::string FileOf(const std::string& name, const std::string& content) {
    const std::string path = (dir_.path() / name).string();
    std::ofstream(path) << content;
    return path;
  }

  std::string Fifo(const std::string& name) {
    const std::string path = (dir_.path() / name).string();
    mkfifo(path.c_str(), 0600);
    return path;
  }

  test::TempDir dir_{"nbnet"};
  SocketLink link_;
  std::string why_;
};

TEST_F(SocketLinkTest, TlsIsVerified) {
  struct Case {
    std::string names;  // the certificate's
    std::string host;   // connected to
    bool ca_given;
    std::string why;  // empty: accepted; else part of the refusal
  } cases[] = {
      {"DNS:localhost", "localhost", true, ""},
      {"IP:127.0.0.1", "127.0.0.1", true, ""},
      {"DNS:localhost", "localhost", false, "certificate of localhost:"},
      {"DNS:other.example", "localhost", true, "hostname mismatch"},
      {"DNS:localhost", "127.0.0.1", true, "IP address mismatch"},
  };
  for (const Case& c : cases) {
    const TestCertificate certificate(c.names, FileOf("ca.pem", ""));
    TestServer server(TestServer::Speaks::kTls, &certificate);
    const bool connected = link_.Connect(
        Target(c.host, server.port(), true, c.ca_given ? certificate.file() : ""), &why_);
    if (c.why.empty()) {
      ASSERT_TRUE(connected) << c.names << ": " << why_;
      ASSERT_EQ(link_.Send("PING :x\r\n", &why_), LinkStatus::kOk) << why_;
      EXPECT_EQ(ReadLine(&link_).bytes, "PONG :x\r\n") << c.names;
      EXPECT_EQ(ReadLine(&link_).status, LinkStatus::kClosed) << c.names;
    } else {
      EXPECT_FALSE(connected) << c.names;
      EXPECT_NE(why_.find(c.why), std::string::npos) << c.names << ": " << why_;
      EXPECT_EQ(link_.fd(), -1);
    }
    link_.Close();
  }
}

TEST_F(SocketLinkTest, BadCaFilesAreSaidSo) {
  const TestCertificate certificate("DNS:localhost", FileOf("good.pem", ""));
  std::ifstream in(certificate.file());
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string paths[] = {
      (dir_.path() / "missing.pem").string(),
      dir_.string(),  // a directory
      FileOf("empty.pem", ""),
      FileOf("garbage.pem", std::string(4000, '\xff')),
      FileOf("cut.pem", pem.substr(0, pem.size() / 2)),
      Fifo("fifo.pem"),  // would block a reader until some writer came
  };
  for (const std::string& path : paths) {
    TestServer server(TestServer::Speaks::kNothing);
    EXPECT_FALSE(link_.Connect(Target("localhost", server.port(), true, path), &why_));
    EXPECT_NE(why_.find("cannot read the CA file " + path), std::string::npos) << why_;
  }
}

TEST_F(SocketLinkTest, TlsToWhatIsNoTlsServerFails) {
  {
    TestServer server(TestServer::Speaks::kBanner);
    EXPECT_FALSE(link_.Connect(Target("127.0.0.1", server.port(), true), &why_));
    EXPECT_NE(why_.find("TLS handshake with 127.0.0.1:"), std::string::npos) << why_;
  }
  {
    TestServer server(TestServer::Speaks::kNothing);
    LinkTarget target = Target("127.0.0.1", server.port(), true);
    target.timeout = milliseconds(300);
    EXPECT_FALSE(link_.Connect(target, &why_));
    EXPECT_NE(why_.find("no TLS handshake"), std::string::npos) << why_;
  }
}

// A stop asked for while the handshake waits ends the wait within a
// check's slice, not at the timeout.
TEST_F(SocketLinkTest, AConnectionThatWaitsIsGivenUpWhenAsked) {
  TestServer server(TestServer::Speaks::kNothing);
  LinkTarget target = Target("127.0.0.1", server.port(), true);
  const auto start = std::chrono::steady_clock::now();
  target.given_up = [&] { return std::chrono::steady_clock::now() - start > milliseconds(300); };
  EXPECT_FALSE(link_.Connect(target, &why_));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(300 + 2 * kGiveUpCheckMs));
  EXPECT_NE(why_.find("gave up connecting to 127.0.0.1:"), std::string::npos) << why_;
  EXPECT_EQ(link_.fd(), -1);
}

TEST_F(SocketLinkTest, PlainTcpCarriesLinesBothWays) {
  TestServer server(TestServer::Speaks::kPlain);
  ASSERT_TRUE(link_.Connect(Target("127.0.0.1", server.port(), false), &why_)) << why_;
  EXPECT_GE(link_.fd(), 0);
  ASSERT_EQ(link_.Send("PING :plain\r\n", &why_), LinkStatus::kOk);
  EXPECT_FALSE(link_.WantsWrite());
  EXPECT_EQ(ReadLine(&link_).bytes, "PONG :plain\r\n");
  const Read end = ReadLine(&link_);
  EXPECT_EQ(end.status, LinkStatus::kClosed);
  EXPECT_EQ(end.why, "the server 127.0.0.1:" + std::to_string(server.port()) + " closed the link");
}

TEST_F(SocketLinkTest, ConnectionFailuresAreSaidSo) {
  // A port nobody listens on: a listener bound and closed again.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  const std::uint16_t closed_port = ntohs(address.sin_port);

  struct Case {
    LinkTarget target;
    std::string why;
  } cases[] = {
      {Target("127.0.0.1", closed_port, false), "cannot connect to 127.0.0.1:"},
      {Target("127.0.0.1", closed_port, true), "Connection refused"},
      {Target("no-such-host.invalid", 6667, false), "cannot find the host no-such-host.invalid"},
      {Target("", 6667, false), "cannot find the host"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(link_.Connect(c.target, &why_));
    EXPECT_NE(why_.find(c.why), std::string::npos) << why_;
    EXPECT_EQ(link_.fd(), -1);
  }
}

TEST_F(SocketLinkTest, ClosedLinkRefusesUse) {
  std::string bytes;
  EXPECT_EQ(link_.Send("x", &why_), LinkStatus::kFailed);
  EXPECT_EQ(link_.Receive(&bytes, &why_), LinkStatus::kFailed);
  EXPECT_EQ(link_.Flush(&why_), LinkStatus::kFailed);
  EXPECT_EQ(why_, "the link is closed");
  link_.Close();  // closing twice is harmless
}

TEST_F(SocketLinkTest, WritesToAGoneServerFailWithoutASignal) {
  const TestCertificate certificate("DNS:localhost", FileOf("ca.pem", ""));
  for (const bool tls : {false, true}) {
    TestServer server(tls ? TestServer::Speaks::kTls : TestServer::Speaks::kPlain, &certificate);
    ASSERT_TRUE(link_.Connect(Target("localhost", server.port(), tls, certificate.file()), &why_))
        << why_;
    link_.Send("PING :x\r\n", &why_);
    ReadLine(&link_);
    ReadLine(&link_);  // the server has closed
    LinkStatus status = LinkStatus::kOk;
    for (int i = 0; i < 100 && status == LinkStatus::kOk; ++i) {
      status = link_.Send(std::string(1000, 'x'), &why_);
    }
    EXPECT_EQ(status, LinkStatus::kFailed) << tls;  // and the test is still running
    EXPECT_NE(why_.find("cannot write to localhost:"), std::string::npos) << why_;
    link_.Close();
  }
}

}  // namespace
}  // namespace nb
