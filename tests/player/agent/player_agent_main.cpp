// The test agent: a real program the tests start in place of the programs
// the player hands content to. agent_client.h describes how it is driven
// and what it records.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "platform/rtl/text.h"
#include "platform/win/named_pipe.h"
#include "platform/win/special_folders.h"

namespace {

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

class TRecord {
 public:
  void Add(const std::string& key, const std::string& value) { FText += key + " " + Escape(value) + "\n"; }
  // Written whole under a temporary name and renamed, so a reader never
  // sees half a record.
  void Write() const {
    const std::string folder = Env("VLR_AGENT_RECORD");
    if (folder.empty()) return;
    const std::string file = folder + "/" + std::to_string(::getpid()) + ".rec";
    {
      std::ofstream out(file + ".tmp");
      out << FText;
    }
    std::rename((file + ".tmp").c_str(), file.c_str());
  }

 private:
  std::string FText;
};

void RecordStart(TRecord& record, int argc, char** argv) {
  record.Add("pid", std::to_string(::getpid()));
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  record.Add("exe", n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string());
  char cwd[PATH_MAX];
  record.Add("cwd", ::getcwd(cwd, sizeof cwd) ? cwd : "");
  for (int i = 1; i < argc; ++i) record.Add("arg", argv[i]);
  std::string names = Env("VLR_AGENT_ENV");
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    if (const char* value = std::getenv(name.c_str()); value && !name.empty()) record.Add("env", name + "=" + value);
    start = end + 1;
  }
}

// Ends with the cue's code once the cue file exists, or at once with
// VLR_AGENT_EXIT. _exit: the code is what the test looks at, and nothing
// of the process's teardown may change it.
[[noreturn]] void EndOnCue() {
  const std::string cue = Env("VLR_AGENT_CUE");
  int code = std::atoi(Env("VLR_AGENT_EXIT", "0").c_str());
  if (!cue.empty()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::access(cue.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(cue);
    code = 0;
    in >> code;
  }
  std::fflush(nullptr);
  ::_exit(code);
}

// ---- the video player ----

void PutLittle32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

EVP_PKEY* MakeKey(int bits) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) == 1) {
    EVP_PKEY_keygen(context, &key);
  }
  EVP_PKEY_CTX_free(context);
  return key;
}

// The system's PUBLICKEYBLOB of the key, written field by field.
std::vector<uint8_t> PublicKeyBlob(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
  std::vector<uint8_t> modulus(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, modulus.data());
  std::vector<uint8_t> blob = {0x06, 0x02, 0x00, 0x00};
  PutLittle32(blob, 0xA400);
  PutLittle32(blob, 0x31415352);
  PutLittle32(blob, static_cast<uint32_t>(modulus.size() * 8));
  PutLittle32(blob, static_cast<uint32_t>(BN_get_word(e)));
  blob.insert(blob.end(), modulus.rbegin(), modulus.rend());
  BN_free(n);
  BN_free(e);
  return blob;
}

// OAEP (SHA-1) decryption of a ciphertext given least significant byte first.
bool Decrypt(EVP_PKEY* key, const std::vector<uint8_t>& reversed, std::vector<uint8_t>& plain) {
  std::vector<uint8_t> cipher(reversed.rbegin(), reversed.rend());
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  size_t size = cipher.size();
  plain.assign(size, 0);
  const bool ok = EVP_PKEY_decrypt_init(context) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha1()) == 1 &&
                  EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha1()) == 1 &&
                  EVP_PKEY_decrypt(context, plain.data(), &size, cipher.data(), cipher.size()) == 1;
  plain.resize(ok ? size : 0);
  EVP_PKEY_CTX_free(context);
  return ok;
}

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return hex;
}

bool WaitReadable(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, milliseconds) > 0;
}

// Serves the password pipe once: listen, one client, the key blob, one
// message back. Each step's outcome is a "video" line of the record.
void ServePipe(TRecord& record, const std::string& behaviour, const std::string& pipe_name) {
  // The pipe's full path, or a bare name in this process's temporary folder.
  const std::string path =
      pipe_name.starts_with('/') ? pipe_name : WideToUtf8(NamedPipeSocketPath(Utf8ToWide(pipe_name)));
  if (path.empty()) {
    record.Add("video", "bad-pipe-name");
    return;
  }
  const std::string folder = path.substr(0, path.rfind('/'));
  ::mkdir(folder.c_str(), 0700);
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    record.Add("video", "cannot-listen");
    return;
  }
  record.Add("video", "listening");
  if (!WaitReadable(listener, 60000)) {
    record.Add("video", "no-client");
    return;
  }
  const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  record.Add("video", "client");
  if (behaviour == "close") {
    ::close(client);
    record.Add("video", "closed-before-key");
    return;
  }
  EVP_PKEY* key = MakeKey(std::atoi(Env("VLR_AGENT_KEY_BITS", "2048").c_str()));
  std::vector<uint8_t> blob = PublicKeyBlob(key);
  if (behaviour == "malformed") blob[0] = 0x07;  // a private-key blob's type
  if (behaviour == "oversize") {
    blob.resize(1048576 + 1, 0xEE);
    const int room = 4 * 1048576;
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  }
  if (::send(client, blob.data(), blob.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(blob.size())) {
    record.Add("video", "key-not-sent");
  } else {
    record.Add("video", "key-sent");
    std::vector<uint8_t> message(65536);
    const ssize_t n = WaitReadable(client, 30000) ? ::recv(client, message.data(), message.size(), 0) : -1;
    // Whether another client is waiting: the player must connect only once.
    if (WaitReadable(listener, 0)) record.Add("video", "second-client");
    if (n <= 0) {
      record.Add("video", "no-password");
    } else {
      message.resize(static_cast<size_t>(n));
      std::vector<uint8_t> password;
      if (Decrypt(key, message, password)) {
        record.Add("video", "password");
        record.Add("password-sha256", Sha256Hex(password));
        std::fill(password.begin(), password.end(), 0);
      } else {
        record.Add("video", "undecryptable");
      }
    }
  }
  EVP_PKEY_free(key);
  ::close(client);
  ::close(listener);
  ::unlink(path.c_str());
}

void RunVideoPlayer(TRecord& record, int argc, char** argv) {
  const std::string behaviour = Env("VLR_AGENT_VIDEO", "normal");
  std::string pipe_name;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "/passwordpipe") == 0) pipe_name = argv[i + 1];
  }
  if (behaviour == "die") {
    record.Add("video", "died");
    record.Write();
    ::_exit(3);
  }
  if (behaviour == "nopipe" || pipe_name.empty()) {
    record.Add("video", "no-pipe");
    return;
  }
  ServePipe(record, behaviour, pipe_name);
}

}  // namespace

int main(int argc, char** argv) {
  // A running program's file is in use: hold a shared lock on it.
  const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (self >= 0) ::flock(self, LOCK_SH);
  TRecord record;
  RecordStart(record, argc, argv);
  if (Env("VLR_AGENT_MODE") == "video") RunVideoPlayer(record, argc, argv);
  record.Write();
  EndOnCue();
}
