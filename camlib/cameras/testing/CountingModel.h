// What the families' factory tests share: a model whose live instances are counted and whose
// construction can be made to fail after its bases were built, and the camera object behind
// a handle a factory made.
#pragma once

#include <stdexcept>

#include "camera/ZarvixImpl.h"

template <class Model> class CountingModel : public Model {
public:
    static inline int alive = 0;
    static inline bool failInConstructor = false;

    CountingModel(const ModelRecord* record, const char* id, const char* key, bool a, bool b)
        : Model(record, id, key, a, b)
    {
        if (failInConstructor) throw std::runtime_error("model step failed");
        ++alive;
    }
    ~CountingModel() override { --alive; }
};

namespace camtest {

inline BaseImpl* AsCamera(IZarvix* h) { return static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h)); }

} // namespace camtest
