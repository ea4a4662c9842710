#pragma once
// The order assistant: the maker's order address and price list from
// BESTELL.INI in the system-data folder, the user's delivery and invoice
// address (remembered in the same file), the quantities, and then the order
// printed as a fax form (to paper or a PDF file) or handed as a plain-text
// mail to the mail program.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/inifiles.h"

namespace app {

// At most this many products are read ("Anzahl").
inline constexpr int MaxProducts = 1000;

// The local number format's decimal separator; tests may set it.
char LocalDecimalSeparator();
void SetLocalDecimalSeparator(char separator);  // 0: the system's
// A decimal number in the local format; 0 when the text is none.
double LocalTextToFloat(const std::string& text);
// "%<width>.2f" with the local decimal separator.
std::string FormatAmount(double value, int width);

using TOrderAddress = std::map<std::string, std::string>;
inline constexpr const char* DeliveryKeys[] = {"Vorname", "Name",    "Zusatz", "Strasse", "Land",           "PLZ",
                                               "Ort",     "Telefon", "Fax",    "eMail",   "Ansprechpartner"};
inline constexpr int InvoiceKeyCount = 10;  // the delivery keys without "Ansprechpartner"

struct TProduct {
    int Index = 0;
    int Menge = 0;
    std::string Produkt, Zusatz, ArtikelNo, Group;
    int GroupNo = 0;
    double Preis = 0;
    std::string Bezeichnung() const { return Produkt + "\r\n" + Zusatz; }
    double PosPreis() const { return Menge * Preis; }
};

struct TOrderData {
    TOrderAddress Maker;  // Name1, Name2, Strasse, Ort, Telefon, Fax, eMail
    std::string Stand, Currency, PreisZusatz, OrderMail;
    std::vector<TProduct> Products;
    TOrderAddress Delivery, Invoice;
    std::string PriceListLine() const;
};

// The order file's content (missing keys give their defaults).
TOrderData ReadOrderData(const platform::rtl::TMemIniFile& file, const std::string& defaultOrderMail);
// False when the seven invoice fields are empty or equal to the delivery's.
bool InvoiceDiffers(const TOrderData& data);
// The sender line: name, addition, street, postcode and town of the
// delivery address, joined by " · ".
std::string SenderLine(const TOrderData& data);
// The mail body: the products with a quantity above 0.
std::string BuildOrderText(const TOrderData& data, const std::string& date);
// Prints the order form on the device (millimetre layout of the form).
void PrintOrderForm(QPagedPaintDevice& device, const TOrderData& data, const std::string& date);
// Today in the local short date format.
std::string TodayText();

class TfrmBestAssi;

class TKV_OrderDlg {
public:
    std::string Caption;
    std::string IniFile;
    bool Execute(QWidget* parent = nullptr);
};

class TfrmBestAssi : public QDialog {
    Q_OBJECT
public:
    TfrmBestAssi(const std::string& caption, QWidget* parent = nullptr);
    ~TfrmBestAssi() override;

    bool LoadOrderData(const std::string& file);
    void pcBestAssiChange();
    void SetButtons(const std::string& letters);
    void btnNextClick();
    void btnBackClick();
    void btnReadLieferClick();
    void SendOrderMail();
    // Prints the order on the device (the print dialog's printer, or a PDF file).
    void Print(QPagedPaintDevice& device);
    void SetPage(int index);
    int PageIndex() const { return pcBestAssi->currentIndex(); }
    // The data with the edits and quantities as they stand.
    TOrderData Data() const;
    void SetQuantity(int product, int quantity);

    QLabel *lblTitle, *lblSubTitle;
    QStackedWidget* pcBestAssi;
    QWidget *tsBestellinfo, *tsAdresse, *tsProdukte, *tsSummary;
    QLabel *lblName1, *lblName2, *lblStrasse, *lblOrt, *lblTelefon, *lblFax, *lblEMail, *lblPreislistenstand;
    QTabWidget* pcAdresse;
    std::map<std::string, QLineEdit*> edtLiefer, edtRechnung;
    QPushButton* btnReadLiefer;
    QTreeWidget *dbgProducts, *dbgProdukteSelected;
    QLabel* lblSumme;
    QPushButton *btnBack, *btnNext, *btnCancel;
    // How "&Drucken" prints; tests replace it (the default shows the print dialog).
    std::function<void(TfrmBestAssi&)> OnPrint;

protected:
    void done(int result) override;

private:
    void FillProducts();
    void FillSummary();
    void WriteBack();

    std::unique_ptr<platform::rtl::TMemIniFile> file_;
    TOrderData data_;
    bool written_ = false;
};

}  // namespace app
