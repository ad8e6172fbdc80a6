// Open connections counted in total and per client address, so that one client cannot take every
// connection while others wait.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace plexon {

class AddressQuota {
 public:
  enum class Verdict { kAdmitted, kTotalFull, kAddressFull };

  // A connection's place in the count, given back when the ticket goes.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();

    bool Held() const { return quota_ != nullptr; }

   private:
    friend class AddressQuota;
    Ticket(AddressQuota* quota, std::string address)
        : quota_(quota), address_(std::move(address)) {}
    void Release();

    AddressQuota* quota_ = nullptr;
    std::string address_;
  };

  AddressQuota(std::size_t total, std::size_t perAddress)
      : total_(total), perAddress_(perAddress) {}
  AddressQuota(const AddressQuota&) = delete;
  AddressQuota& operator=(const AddressQuota&) = delete;

  // Counts the connection when both limits allow it; the ticket is held only when admitted.
  std::pair<Verdict, Ticket> Admit(const std::string& address);

  std::size_t Open() const;
  std::size_t OpenFrom(const std::string& address) const;

 private:
  void Give(const std::string& address);

  const std::size_t total_;
  const std::size_t perAddress_;
  mutable std::mutex mutex_;
  std::size_t open_ = 0;
  std::unordered_map<std::string, std::size_t> byAddress_;
};

}  // namespace plexon
