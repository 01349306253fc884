// The Asio types every unit of the serve door's connections names.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

namespace tavrins::shell::serve {

using Tcp = asio::ip::tcp;
// Each connection's steps run on a strand of its own of the door's one loop.
using Strand = asio::strand<asio::io_context::executor_type>;

}  // namespace tavrins::shell::serve
