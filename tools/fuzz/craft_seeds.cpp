// Writes the seed ClientHellos no installed client sends: a browser-shaped
// hello of about 1.8 KB with a post-quantum hybrid key share, alone and
// followed by the client's next record.
//
// Usage: craft_seeds DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "monitor/filter/testing/client_hello_builder.h"

namespace {

bool write(const std::string& path, const filter::testing::ByteVector& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  filter::testing::ByteVector hello =
      filter::testing::large_client_hello("www.example.com").bytes();
  bool ok = write(dir + "/crafted-hybrid-key-share.bin", hello);
  // A change_cipher_spec record, which a client sending early data puts right after its hello.
  hello.insert(hello.end(), {0x14, 0x03, 0x03, 0x00, 0x01, 0x01});
  ok = write(dir + "/crafted-hybrid-key-share-and-next-record.bin", hello) && ok;
  return ok ? 0 : 1;
}
