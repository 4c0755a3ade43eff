// The magnetic poles of a model on a date: the dip poles, where the field is vertical (H = 0) on
// the WGS 84 ellipsoid, and the geomagnetic poles, where the axis of the centred dipole (the
// degree-1 terms g(1,0), g(1,1), h(1,1)) meets the sphere.
#pragma once

#include <optional>
#include <string>

#include "field_model.h"

namespace kelvor::geomag {

struct PolePosition {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees, [-180, 180)
};

// The geomagnetic poles of the evaluator's date, in geocentric latitude and longitude: the north
// one at colatitude acos(-g10 / B0) and longitude atan2(-h11, -g11), B0 = sqrt(g10^2 + g11^2 +
// h11^2); the south one its antipode.
struct GeomagneticPoles {
  PolePosition north, south;
};
GeomagneticPoles GeomagneticPolesOf(const fieldmodel::Evaluator& evaluator);

// The centred-dipole (geomagnetic) latitude and longitude of a geodetic point heightKm above the
// WGS 84 ellipsoid, given the north geomagnetic pole: the point's geocentric direction rotated so
// that the pole lies at latitude 90 and the geographic north pole on geomagnetic longitude 180
// (sin(lat_m) = sin(lat_c) sin(lat_p) + cos(lat_c) cos(lat_p) cos(lon - lon_p), with lat_c the
// point's geocentric latitude). Longitude in [-180, 180).
PolePosition GeomagneticCoordinates(const PolePosition& northPole, double latitude,
                                    double longitude, double heightKm);

// The north geomagnetic pole with the sine and cosine of its latitude, for many points.
struct DipoleAxis {
  PolePosition north;
  double sin_latitude = 0, cos_latitude = 1;
};
DipoleAxis DipoleAxisOf(const PolePosition& northPole);
// The same for a point given by the sine and cosine of its geocentric latitude (as the field's
// evaluator has them) and its longitude in degrees.
PolePosition GeomagneticCoordinates(const DipoleAxis& axis, double sinLatitude, double cosLatitude,
                                    double longitude);

// A dip pole found by iteration, and how well: H there (nT) and the length of the last step (km).
struct DipPole {
  PolePosition position;
  double horizontal_intensity = 0;
  double last_step_km = 0;
  int iterations = 0;
};

// The dip pole nearest to start, height 0 on the ellipsoid, at the evaluator's date: Newton steps
// on (X, Y) in a local north/east frame (derivatives by differences over 10 m, a step of at most
// 500 km, halved until H decreases), until H is below 0.01 nT and the last step below 0.1 m. The
// north dip pole starts from the north geomagnetic pole, the south one from the south. nullopt
// when it does not converge in 100 steps.
std::optional<DipPole> FindDipPole(fieldmodel::Evaluator& evaluator, const PolePosition& start);

// The four poles of one date.
struct Poles {
  DipPole north_dip, south_dip;
  GeomagneticPoles geomagnetic;
};
// Both dip poles and the geomagnetic poles; false with the message when a dip pole is not found.
bool FindPoles(fieldmodel::Evaluator& evaluator, Poles& poles, std::string& error);

// The point `north` km north and `east` km east of from, along the great circle on a sphere of
// the Earth's mean radius (6371.0088 km), longitude in [-180, 180).
PolePosition MoveBy(const PolePosition& from, double north, double east);

}  // namespace kelvor::geomag
