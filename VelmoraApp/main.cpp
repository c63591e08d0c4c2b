#include "VelmoraApp/VelmoraApplication.h"
#include "VelmoraDomain/PrivateDataSetUp.h"

int main() {
    velmora::PrivateDataSetUp::restrictNewFiles();
    velmora::VelmoraApplication application;
    return application.run();
}
