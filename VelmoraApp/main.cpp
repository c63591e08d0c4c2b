#include "VelmoraApp/VelmoraApplication.h"

int main() {
    velmora::VelmoraApplication application;
    return application.run();
}
