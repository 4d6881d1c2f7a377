#pragma once

#include <memory>
#include <mutex>

namespace net {

// Serialises the sending of session messages for the whole process, so that
// the sent-status events of all threads come in the order of the messages
// on the wire. Exists from InitSessionUnit to DoneSessionUnit.
extern std::unique_ptr<std::mutex> SendLock;

// The socket layer's start and end around every endpoint; Linux sockets
// need neither, so they only keep the modules' order.
void InitSocketUnit();
void DoneSocketUnit();

// Creates and deletes the send lock, before any session exists and after
// the last one has gone.
void InitSessionUnit();
void DoneSessionUnit();

}  // namespace net
