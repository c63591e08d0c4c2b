/*
 * Turns a refusal reason into fixed lowercase text; a value outside the enumerators reads as
 * "unwritable".
 */
#include "VelmoraDomain/send/SendOutboxFailure.h"

namespace velmora {

std::string_view toText(SendOutboxFailure failure) {
    switch (failure) {
        case SendOutboxFailure::full:
            return "full";
        case SendOutboxFailure::unwritable:
            return "unwritable";
    }
    return "unwritable";
}

}  // namespace velmora
