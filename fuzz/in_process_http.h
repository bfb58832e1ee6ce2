// A cpp-httplib server that answers a connection's bytes in this process,
// without a socket, as a connection from 127.0.0.1 would be answered: the
// request parsing and routing are the library's own. Only fuzz targets use it.
#pragma once

#include <httplib.h>

#include <string>

class InProcessServer : public httplib::Server {
public:
    // The bytes written back to a connection that sent request and then ended.
    std::string Answer(const std::string& request);
};
