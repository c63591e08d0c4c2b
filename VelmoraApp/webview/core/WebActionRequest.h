#pragma once

namespace velmora {

// A navigation action's own request as the web engine holds it: loaded
// again, it goes with its method, body and headers, which the view never
// reads. Only the engine that made one can load it.
class WebActionRequest {
public:
    virtual ~WebActionRequest() = default;
};

}  // namespace velmora
