#pragma once
// A Beast body that sends a file from disk in pieces of kPieceBytes, read one at a time into a
// buffer of that size: a response costs that much memory however large the file and however slow
// the reader. Beast's own file body does the same with 4 KiB pieces, one write each, which costs a
// system call (and with TLS a record) per 4 KiB. The value is Beast's file body value (an open file
// and its size), so a handler opens files exactly as for that body. A file that shrinks while it is
// sent ends the answer with http::error::short_read; one that grows is sent at its opening size.

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace lumbrik::server {

struct StreamedFileBody {
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    using value_type = boost::beast::http::file_body::value_type;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(boost::beast::http::header<isRequest, Fields>&, value_type& body) : m_body(body) {}

        void init(boost::beast::error_code& ec) {
            m_left = m_body.size();
            m_buffer = std::make_unique<char[]>(
                static_cast<std::size_t>(std::min<std::uint64_t>(m_left, kPieceBytes)));
            ec = {};
        }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
            const auto amount = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, kPieceBytes));
            if (amount == 0) {
                ec = {};
                return boost::none;
            }
            const std::size_t got = m_body.file().read(m_buffer.get(), amount, ec);
            if (ec)
                return boost::none;
            if (got == 0) {
                ec = boost::beast::http::error::short_read;
                return boost::none;
            }
            m_left -= got;
            return std::make_pair(const_buffers_type(m_buffer.get(), got), m_left > 0);
        }

      private:
        value_type& m_body;
        std::uint64_t m_left = 0;
        std::unique_ptr<char[]> m_buffer;
    };
};

} // namespace lumbrik::server
