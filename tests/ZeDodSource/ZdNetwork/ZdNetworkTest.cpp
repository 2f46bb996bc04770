// The network layer: dormant while closed (as always in this system), and, opened by the
// layer's own test set-up, its packet protocol over a loopback TCP pair.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdNetwork/ZdNetwork.h"

using namespace ZeDod;

namespace {

// The log observer set in SetUp captures nothing, so the lines it receives are kept in this one
// static list. SetUp empties it before each test, which lets a test count its own lines and read
// the newest with back().
std::vector<std::string>& NetLog() {
  static std::vector<std::string> lines;
  return lines;
}

// A connected loopback pair: `ours` for the layer, `peer` for the test.
struct LoopbackPair {
  // -1 stands for no descriptor, and the destructor tests for it.
  int ours = -1, peer = -1;
  LoopbackPair() {
    // The address is left with port 0, so bind picks a free port and getsockname reads it back for
    // the connect. Runs therefore never compete for a fixed port.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    // One thread can do both ends: the kernel completes the connection into the listener's
    // backlog, so connect returns before accept is called.
    peer = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ours = ::accept(listener, nullptr, nullptr);
    ::close(listener);
  }
  // Closes only the test's end; `ours` is handed to the layer by OpenWith. A test that closes
  // `peer` itself sets it to -1, or the same descriptor number would be closed a second time here.
  ~LoopbackPair() {
    if (peer >= 0) ::close(peer);
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
  // recorded.
  void PeerSends(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // Reads exactly n bytes (the loopback delivers them at once; a bounded number of reads).
  std::vector<std::uint8_t> PeerReads(std::size_t n) const {
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = 0;
    for (int tries = 0; got < n && tries < 100; ++tries) {
      // TCP may split or join what was sent, so each read asks only for what is still lacking and
      // adds it after the bytes already held.
      const ssize_t r = ::recv(peer, bytes.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    // Cut to what arrived, so a short read fails the caller's comparison by its size instead of
    // passing as trailing zeros.
    bytes.resize(got);
    return bytes;
  }
};

// The length is passed apart from the payload so that a test can send a header that lies. An
// honest "abc" with length 3 gives 03 00 00 00 61 62 63.
std::vector<std::uint8_t> Packet(const std::string& payload, std::int32_t length) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &length, 4);  // little-endian on this platform, as the sender's
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}
std::vector<std::uint8_t> Packet(const std::string& payload) {
  return Packet(payload, static_cast<std::int32_t>(payload.size()));
}

// The last argument 1 makes this a peek: the bytes are copied out in order, across a wrap if there
// is one, and the ring stays as it was.
std::string RingText(RingBuffer& ring) {
  std::string text(static_cast<std::size_t>(ring.stored), '\0');
  TakeRingBufferBytes(&ring, text.data(), ring.stored, 1);
  return text;
}

class ZdNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The loader may already have been prepared by an earlier suite in the same process, hence the
    // check.
    if (!IsASyncLoaderPrepared()) PrepareASyncLoader();  // this thread is the main thread
  }
  void SetUp() override {
    NetLog().clear();
    SetNetworkLogObserver([](const char* text) { NetLog().push_back(text); });
  }
  void TearDown() override {
    // The layer ends while the observer is still set, and the observer goes last. For a test that
    // has already terminated the layer, this second call finds it closed and does nothing.
    TerminateNetwork();
    SetNetworkLogObserver(nullptr);
  }
  HandleValue OpenWith(const LoopbackPair& pair) {
    // EXPECT, as a fatal assertion cannot be used in a function that returns a value. Callers
    // check the handle where they depend on it.
    EXPECT_EQ(OpenNetworkLayer(), 0);
    return AdoptNetworkSocket(static_cast<SOCKET>(pair.ours));
  }
};

// The two kinds of answer while closed: the per-frame pass, a socket message and termination
// return 0 as nothing to do, while calls that need a handle return -1. None of them logs.
TEST_F(ZdNetworkTest, ClosedLayerDoesNothing) {
  EXPECT_EQ(ProcessNetworkMessages(1), 0);
  EXPECT_EQ(OnSocketMessage(5, winsock::FD_READ), 0);
  EXPECT_EQ(TerminateNetwork(), 0);
  EXPECT_EQ(RecvSocket(0), -1);
  EXPECT_EQ(CloseNetworkHandle(0), -1);
  EXPECT_TRUE(NetLog().empty());
  EXPECT_EQ(GetNetworkState().OpenFlag, 0);
}

TEST_F(ZdNetworkTest, EmptyAndBackToBackPacketsInOneReceive) {
  LoopbackPair pair;
  const HandleValue handle = OpenWith(pair);
  ASSERT_GE(handle, 0);
  NetworkHandle* h = GetNetworkHandle(handle);
  pair.PeerSends(Packet(""));
  ASSERT_EQ(RecvSocket(handle), 0);
  EXPECT_EQ(h->CompleteBytes, 0);  // a 0-byte packet completes at once and adds nothing
  EXPECT_EQ(h->ReceiveRemaining, 0);
  std::vector<std::uint8_t> both = Packet("hello");
  const std::vector<std::uint8_t> second = Packet("packet two");
  both.insert(both.end(), second.begin(), second.end());
  pair.PeerSends(both);
  ASSERT_EQ(RecvSocket(handle), 0);
  // 5 + 10 = 15: both headers are stripped and the payloads lie end to end, with no mark between
  // them in the ring.
  EXPECT_EQ(h->CompleteBytes, 15);
  EXPECT_EQ(RingText(h->ReceiveRing), "hellopacket two");
}

TEST_F(ZdNetworkTest, BrokenLengthsMarkTheHandleForClosing) {
  // The values just outside the accepted range on either side: one below 0 and one above the
  // largest packet.
  for (std::int32_t length : {-1, kMaxNetworkPacketSize + 1}) {
    SCOPED_TRACE(length);
    LoopbackPair pair;
    const HandleValue handle = OpenWith(pair);
    pair.PeerSends(Packet("xx", length));
    EXPECT_EQ(RecvSocket(handle), -1);
    // The failed receive only marks the handle, which stays valid. The per-frame pass then
    // requests its deletion and the deferred delete removes it, so both calls are needed before
    // the lookup gives null.
    ASSERT_NE(GetNetworkHandle(handle), nullptr);
    EXPECT_EQ(GetNetworkHandle(handle)->Error, 1);
    EXPECT_EQ(GetNetworkHandle(handle)->ReceiveRing.capacity, 0);  // nothing was reserved
    ProcessNetworkMessages(1);
    RunDeferredHandleDeletes(1);
    EXPECT_EQ(GetNetworkHandle(handle), nullptr);
    // Closes the layer inside the loop because OpenWith opens it again for the next length.
    TerminateNetwork();
  }
}

TEST_F(ZdNetworkTest, SendBuffersAsOnePacketAndResumesAHeader) {
  LoopbackPair pair;
  const HandleValue handle = OpenWith(pair);
  NetworkHandle* h = GetNetworkHandle(handle);
  // Two puts before a single send: what is buffered goes out under one header of length 7, so the
  // peer reads 4 + 7 = 11 bytes.
  PutRingBufferBytes(&h->SendRing, "abc", 3);
  PutRingBufferBytes(&h->SendRing, "defg", 4);
  ASSERT_EQ(SendSocket(handle), 0);
  EXPECT_EQ(pair.PeerReads(11), Packet("abcdefg"));
  EXPECT_EQ(h->SendRing.stored, 0);

  // Two header bytes of a 5-byte packet went out before; the rest follows, then the payload.
  PutRingBufferBytes(&h->SendRing, "vwxyz", 5);
  // Sets up by hand the state a partial send leaves: all 5 payload bytes and the last 2 of the 4
  // header bytes are still due. The peer must then get 2 + 5 = 7 bytes, the packet from its offset
  // 2 on, and no fresh header.
  h->SendRemaining = 5;
  h->HeaderRemaining = 2;
  ASSERT_EQ(SendSocket(handle), 0);
  const std::vector<std::uint8_t> full = Packet("vwxyz");
  EXPECT_EQ(pair.PeerReads(7), std::vector<std::uint8_t>(full.begin() + 2, full.end()));
  EXPECT_EQ(h->HeaderRemaining, 0);
  EXPECT_EQ(h->SendRemaining, 0);
}

TEST_F(ZdNetworkTest, PeerCloseLetsThePerFramePassCloseAnAutoCloseHandle) {
  LoopbackPair pair;
  const HandleValue handle = OpenWith(pair);
  // Adoption turns AutoClose on by itself. The per-frame pass below depends on it to close the
  // handle once the peer is gone.
  ASSERT_EQ(GetNetworkHandle(handle)->AutoClose, 1);
  ::close(pair.peer);
  pair.peer = -1;
  // 1 means that the message found its handle. The close is only noted here, by Connected going to
  // 0; the handle itself lives until the pass and the deferred delete.
  EXPECT_EQ(OnSocketMessage(static_cast<WPARAM>(pair.ours), winsock::FD_CLOSE), 1);
  EXPECT_EQ(GetNetworkHandle(handle)->Connected, 0);
  ProcessNetworkMessages(1);
  RunDeferredHandleDeletes(1);
  EXPECT_EQ(GetNetworkHandle(handle), nullptr);
  // A socket number that belongs to no handle is answered with 0 and otherwise ignored.
  EXPECT_EQ(OnSocketMessage(12345, winsock::FD_READ), 0);
  EXPECT_EQ(NetLog().back(), "通信エラー No.1\n");
}

TEST_F(ZdNetworkTest, PolledNotificationsReachTheHandle) {
  LoopbackPair pair;
  const HandleValue handle = OpenWith(pair);
  // RecvSocket is not called here, unlike in the tests above: the 6 payload bytes can reach the
  // ring only through the per-frame pass.
  pair.PeerSends(Packet("polled"));
  ProcessNetworkMessages(1);  // the notifier finds the bytes and the layer reads them
  EXPECT_EQ(GetNetworkHandle(handle)->CompleteBytes, 6);
}

TEST_F(ZdNetworkTest, AcceptTakesAConnectionIntoANewHandle) {
  ASSERT_EQ(OpenNetworkLayer(), 0);
  EXPECT_EQ(AcceptNetWork(), -1);  // no listening handle yet
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const HandleValue listening = AdoptNetworkSocket(static_cast<SOCKET>(listener));
  ASSERT_GE(listening, 0);
  // The test names the listening handle in the layer's state itself; AcceptNetWork looks there,
  // which is why the call above returned -1.
  GetNetworkState().ListenHandle = listening;
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // The connection is complete once connect returns, waiting in the backlog, so the accept below
  // finds it without a delay.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  sockaddr_in clientAddress{};
  size = sizeof(clientAddress);
  ::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &size);
  ASSERT_EQ(AcceptNetWork(), 1);
  NetworkHandle* accepted = nullptr;
  HandleTypeInfo& type = HandleTypeTable[HANDLETYPE_NETWORK];
  // Walks the live handles of the network type up to the end node, which carries no Data. Two are
  // alive, the listening one and the accepted one, so the one that is not `listening` is the new
  // one.
  for (HandleChainNode* node = type.LiveFirst.Next; node && node->Data; node = node->Next) {
    if (node->Handle != listening) accepted = static_cast<NetworkHandle*>(node->Data);
  }
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->Connected, 1);
  EXPECT_EQ(accepted->PacketProtocol, 1);
  EXPECT_EQ(accepted->Ipv4Address[0], 127);
  EXPECT_EQ(accepted->Port, clientAddress.sin_port);  // network byte order, as read
  // The listener must not block here, or the test would hang on this second accept.
  EXPECT_EQ(AcceptNetWork(), -1);  // nothing waits: the failure is logged, no handle is left
  // rfind with position 0 matches only at the start of the line, so this is a prefix test and
  // whatever follows the bracket is left open.
  EXPECT_EQ(NetLog().back().rfind("ネットワークログ。acceptに失敗しました[10035]", 0), 0u);
  ::close(client);
}

TEST_F(ZdNetworkTest, TerminationLogsAndZeroesTheState) {
  LoopbackPair pair;
  OpenWith(pair);
  EXPECT_EQ(TerminateNetwork(), 0);
  // Exactly two lines, one before the work and one after it. Only their beginnings are compared,
  // up to the opening bracket.
  ASSERT_EQ(NetLog().size(), 2u);
  EXPECT_EQ(NetLog()[0].rfind("ネットワークログ。ネットワーク関連の終了処理を行います \n[", 0), 0u);
  EXPECT_EQ(NetLog()[1].rfind("ネットワークログ。ネットワーク関連の終了処理は完了しました\n[", 0), 0u);
  EXPECT_EQ(GetNetworkState().OpenFlag, 0);
  EXPECT_EQ(GetNetworkState().NetworkWindow, nullptr);
  // Termination also withdraws the network handle type, so handles of that type can't be made
  // until the layer is opened again.
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_NETWORK].UsedFlag, 0);
}

}  // namespace
