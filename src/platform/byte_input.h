#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace platform {

// Bytes read front to back, from a file or from memory. A loader reads
// through this so that tests and fuzzers can hand it bytes instead of files.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // How many bytes are left to read, as known when the input was opened.
  virtual std::uint64_t Remaining() const = 0;
  // Fills `into` from the current position and moves past what it read;
  // returns the count read, short at the end or on a read error.
  virtual std::size_t Read(std::span<std::uint8_t> into) = 0;
};

// Bytes in memory; they must outlive the input.
class MemoryInput final : public ByteInput {
 public:
  explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Remaining() const override { return bytes_.size() - position_; }
  std::size_t Read(std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// A regular file opened for reading only. Open answers null when the file
// cannot be opened or is no regular file (a pipe or a device could block or
// never end).
class FileInput final : public ByteInput {
 public:
  static std::unique_ptr<FileInput> Open(const std::filesystem::path& file);
  ~FileInput() override;
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  std::uint64_t Remaining() const override { return length_ - position_; }
  std::size_t Read(std::span<std::uint8_t> into) override;

 private:
  FileInput(int descriptor, std::uint64_t length) : descriptor_(descriptor), length_(length) {}

  int descriptor_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
};

}  // namespace platform
