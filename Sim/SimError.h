// A simulated box that cannot do what it was asked (its state folder cannot be used, a model asks
// for a flash the description does not give, an address outside an image). The host turns it
// into a failed request whose text names the box and the cause; it never escapes a transport.
#pragma once

#include <stdexcept>
#include <string>

namespace sim {

class SimError : public std::runtime_error {
public:
    explicit SimError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace sim
