// kelvor-studio's window: the place, date and model at the top; the answer beside the panes of
// the map, the element over the years, the declination diagram and the old-bearing converter.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/field.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QGroupBox;

namespace kelvor::studio {

class MapView;
class SeriesPane;
class DiagramPane;
class BearingPane;

// What the bar asks for, once every field reads.
struct Query {
  geomag::Place place;
  geomag::CalendarDate date;
  double decimal_year = 0;
  geomag::ModelChoice choice;
  bool user_file = false;
};

class StudioWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit StudioWindow(std::shared_ptr<const geomag::Catalogue> catalogue,
                        QWidget* parent = nullptr);
  ~StudioWindow() override;

  // The answer on show: nullopt before the first good one.
  const std::optional<geomag::FieldResult>& Result() const { return m_result; }
  // Whether the answer on show is for what the bar now says (false: greyed, a field is wrong).
  bool ResultIsCurrent() const { return m_current; }
  const std::optional<Query>& LastQuery() const { return m_query; }

  // The answer as the command line writes it: "text", "csv" or "json" (empty with no answer).
  QString AnswerAs(const QString& format) const;

  // Loads a coefficient file as the model: false, the reason shown and the previous model kept,
  // when it is refused.
  bool UseModelFile(const QString& path);

  // Sets the place from the map (or anything else): both fields rewritten, then recomputed.
  void SetPlace(double latitude_deg, double longitude_deg);

  // Emitted with the language chosen in the menu ("en", "zh_CN").
 signals:
  void languageChosen(const QString& language);
  void answerChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildBar(QWidget* bar);
  void BuildAnswer(QWidget* pane);
  void BuildMenus();
  void FillModels();
  void Recompute();
  void ShowResult(const geomag::FieldResult& result, const Query& query);
  void ShowStale(const QString& reason);
  void MarkField(QWidget* field, QLabel* reason, const QString& text);
  void Copy(const QString& format);
  void ChooseModelFile();
  void About();
  void RestoreSettings();
  void SaveSettings() const;

  std::shared_ptr<const geomag::Catalogue> m_catalogue;
  std::optional<geomag::FieldResult> m_result;
  std::optional<Query> m_query;
  bool m_current = false;
  QString m_modelFile;  // the coefficient file in use, or empty
  int m_previousModelIndex = 0;
  bool m_restoring = false;
  int m_latitudeLength = 0;  // the latitude's length before the last edit

  QLineEdit* m_latitude = nullptr;
  QLineEdit* m_longitude = nullptr;
  QLineEdit* m_height = nullptr;
  QComboBox* m_heightRef = nullptr;
  QDateEdit* m_date = nullptr;
  QComboBox* m_model = nullptr;
  QLabel* m_latitudeError = nullptr;
  QLabel* m_longitudeError = nullptr;
  QLabel* m_heightError = nullptr;
  QLabel* m_dateError = nullptr;
  QLabel* m_modelError = nullptr;

  QWidget* m_answer = nullptr;
  QLabel* m_declination = nullptr;
  QLabel* m_declinationDm = nullptr;
  QLabel* m_declinationDetail = nullptr;
  QLabel* m_stale = nullptr;
  QLabel* m_zone = nullptr;
  QTableWidget* m_elements = nullptr;
  QLabel* m_grid = nullptr;
  QLabel* m_modelInfo = nullptr;

  QSplitter* m_splitter = nullptr;
  QTabWidget* m_tabs = nullptr;
  MapView* m_map = nullptr;
  SeriesPane* m_series = nullptr;
  DiagramPane* m_diagram = nullptr;
  BearingPane* m_bearing = nullptr;
};

}  // namespace kelvor::studio
