/*
 * Connects one pipe client at a time to the Machine, using two threads. The serving thread accepts
 * a client, reads its bytes, feeds them to the Machine and queues the answers on the pump, which
 * sends them through WriteToClient. Both sides work on a copy of client_ taken under client_mu_.
 * DropClient only raises a flag; the serving thread sees it between reads and does the closing
 * itself.
 */
#include "tools/machine-simulator/socket_transport.h"

#include <cerrno>

#include "platform/sync/sync.h"

namespace sim {
namespace {

// How long the serving thread waits in one call before it looks at its flags again.
constexpr uint32_t kPollMs = 20;

}  // namespace

SocketTransport::SocketTransport(Machine& machine) : machine_(machine) {}

SocketTransport::~SocketTransport() { Stop(); }

bool SocketTransport::Start(std::string_view pipe_name, int* error) {
  if (listener_) {
    *error = EALREADY;
    return false;
  }
  listener_ = platform::ListenPipe(pipe_name, error);
  if (!listener_) return false;
  stopping_ = false;
  // The pump must exist before the serving thread starts, because ServeClient uses pump_ without a
  // null check.
  pump_ = std::make_unique<OutputPump>(
      machine_, "sim-sock-write", [this](const Bytes& bytes) { return WriteToClient(bytes); },
      [this] { DropClient(); });
  server_ = std::thread([this] { ServeLoop(); });
  machine_.Note("serving pipe " + listener_->SocketPath());
  return true;
}

void SocketTransport::Stop() {
  if (!listener_) return;
  stopping_ = true;
  // The serving thread uses both pump_ and listener_, so it has to end before either is torn down.
  if (server_.joinable()) server_.join();
  pump_->Stop();
  pump_.reset();
  ForgetClient(nullptr);
  listener_.reset();
}

std::string SocketTransport::SocketPath() const {
  return listener_ ? listener_->SocketPath() : std::string();
}

void SocketTransport::DropClient() { drop_requested_ = true; }

bool SocketTransport::HasClient() const {
  std::scoped_lock lock(client_mu_);
  return client_ != nullptr;
}

int SocketTransport::Connections() const { return connections_; }

void SocketTransport::ServeLoop() {
  platform::SetCurrentThreadName("sim-sock-serve");
  while (!stopping_) {
    int error = 0;
    std::unique_ptr<platform::ByteStream> accepted = listener_->Accept(kPollMs, &error);
    if (!accepted) continue;
    {
      std::scoped_lock lock(client_mu_);
      client_ = std::move(accepted);
    }
    // A drop asked for while nobody was connected must not close the client just accepted.
    drop_requested_ = false;
    ++connections_;
    machine_.Note("client connected");
    ServeClient();
  }
}

// Reads on this thread alone, so the client is closed here and never under a pending read.
void SocketTransport::ServeClient() {
  std::shared_ptr<platform::ByteStream> client;
  {
    std::scoped_lock lock(client_mu_);
    client = client_;
  }
  while (!stopping_) {
    if (drop_requested_) return ForgetClient("connection dropped");
    uint8_t byte = 0;
    int error = 0;
    const auto got = client->ReadByte(&byte, kPollMs, &error);
    if (got == platform::ByteStream::ReadResult::kError) return ForgetClient("client gone");
    if (got != platform::ByteStream::ReadResult::kByte) continue;
    Bytes bytes{byte};
    // Takes along what is already waiting, with a zero time-out, so Receive gets one batch instead
    // of one call per byte.
    for (int more = client->Available(&error); more > 0; --more) {
      if (client->ReadByte(&byte, 0, &error) != platform::ByteStream::ReadResult::kByte) break;
      bytes.push_back(byte);
    }
    pump_->Add(machine_.Receive(bytes));
  }
}

void SocketTransport::ForgetClient(const char* why) {
  {
    std::scoped_lock lock(client_mu_);
    if (!client_) return;
    client_.reset();
  }
  drop_requested_ = false;
  // Stop has already reset pump_ when it calls here, hence the null check.
  if (pump_) pump_->Clear();
  if (why != nullptr) machine_.Note(why);
}

bool SocketTransport::WriteToClient(const Bytes& bytes) {
  // The copy keeps the stream alive if ForgetClient resets client_ meanwhile, and lets a slow
  // write run without holding client_mu_.
  std::shared_ptr<platform::ByteStream> client;
  {
    std::scoped_lock lock(client_mu_);
    client = client_;
  }
  int error = 0;
  return client && client->Write(bytes.data(), bytes.size(), &error);
}

}  // namespace sim
