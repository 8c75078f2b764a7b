// Finding the camera: SCSI first, USB next; the one camera object.

#include "camera/QVCamera.h"
#include "camera/QVSCSI.h"
#include "camera/QVUSB.h"

QVCamera::QVCamera() {
  auto scsi = std::make_unique<QVSCSI>();
  scsi->Open();
  transportKind_ = kTransportScsi;
  std::string problem;
  if (scsi->IsConnected()) {
    transport_ = std::move(scsi);
  } else {
    problem = scsi->OpenProblem();
    scsi.reset();
    auto usb = std::make_unique<QVUSB>();  // its constructor opens the device
    usb->Open();
    transportKind_ = kTransportUsb;
    if (!usb->IsConnected() && !usb->OpenProblem().empty()) problem = usb->OpenProblem();
    if (usb->IsConnected()) problem.clear();
    transport_ = std::move(usb);
  }
  ReportCameraOpenProblem(problem);
  FinishConstruction();
}

bool CreateCamera() {
  if (!gCamera) gCamera = new QVCamera();
  return gCamera != nullptr;
}
